/* The compute limit of the listing benchmark: a hand-written formatter that
 * prints the same bytes as KORVAT (checks) or MELDUN (deposits) for the
 * benchmark's own record files, and nothing more general. It reads in 64 KiB
 * blocks, keeps amounts as integer cents and writes a 64 KiB buffer.
 *
 *   listing_formatter checks < check.dat > listing
 *
 * Its records: CR LF at the end of each, quoted fields holding commas but no
 * quotes, numbers with exactly two decimals that fit the amount field. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { block = 64 * 1024, most_fields = 8 };

static char out[block];
static size_t out_fill;

static void flush_out(void) {
  size_t done = 0;
  while (done < out_fill) {
    ssize_t n = write(1, out + done, out_fill - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      perror("write");
      exit(1);
    }
    done += (size_t)n;
  }
  out_fill = 0;
}

static void put(const char* bytes, size_t count) {
  if (out_fill + count > block) flush_out();
  memcpy(out + out_fill, bytes, count);
  out_fill += count;
}

#define PUT_LITERAL(text) put(text, sizeof(text) - 1)

static void line_end(void) { PUT_LITERAL("\r\n"); }

/* "1234.56" as 123456; a leading minus sign allowed. */
static long cents_of(const char* text, size_t length) {
  long value = 0;
  int negative = length > 0 && text[0] == '-';
  for (size_t i = negative; i < length; ++i) {
    if (text[i] != '.') value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

/* Digits of a non-negative number ending before `end`; returns the start. */
static char* digits_before(char* end, unsigned long value) {
  do {
    *--end = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

/* " $$####.## " without its leading label: right-aligned in nine places. */
static void amount(long cents) {
  char text[24];
  char* end = text + sizeof text;
  unsigned long magnitude = (unsigned long)(cents < 0 ? -cents : cents);
  char* start = digits_before(end - 3, magnitude / 100);
  end[-3] = '.';
  end[-2] = (char)('0' + magnitude % 100 / 10);
  end[-1] = (char)('0' + magnitude % 10);
  *--start = '$';
  if (cents < 0) *--start = '-';
  size_t length = (size_t)(end - start);
  if (length > 9) {
    PUT_LITERAL("%");
  } else {
    while (length < 9) *--start = ' ', ++length;
  }
  put(start, length);
}

/* Seven significant digits of a value of at most seven digits in cents: a
 * blank for the sign, no leading zero, no trailing zeros after the point. */
static void free_number(long cents) {
  char text[24];
  char* end = text + sizeof text;
  char* start = end;
  unsigned long magnitude = (unsigned long)(cents < 0 ? -cents : cents);
  unsigned long whole = magnitude / 100;
  unsigned long fraction = magnitude % 100;
  if (fraction != 0) {
    if (fraction % 10 == 0) {
      *--start = (char)('0' + fraction / 10);
    } else {
      *--start = (char)('0' + fraction % 10);
      *--start = (char)('0' + fraction / 10);
    }
    *--start = '.';
  }
  if (whole != 0 || fraction == 0) start = digits_before(start, whole);
  *--start = cents < 0 ? '-' : ' ';
  put(start, (size_t)(end - start));
}

struct field {
  const char* text;
  size_t length;
};

int main(int argc, char** argv) {
  if (argc != 2 || (strcmp(argv[1], "checks") != 0 && strcmp(argv[1], "deposits") != 0)) {
    fprintf(stderr, "usage: listing_formatter checks|deposits < records > listing\n");
    return 2;
  }
  const int checks = strcmp(argv[1], "checks") == 0;
  static const char check_banner[] = " PROCESSED CHECKS ON FILE ";
  static const char deposit_banner[] = " PROCESSED DEPOSITS ON FILE ";
  const char* banner = checks ? check_banner : deposit_banner;
  const size_t banner_length = checks ? sizeof check_banner - 1 : sizeof deposit_banner - 1;
  const int lines = checks ? 8 : 7;
  int counter = 0;

  put(banner, banner_length);
  line_end();

  static char in[2 * block];
  size_t fill = 0;
  for (;;) {
    ssize_t n = read(0, in + fill, block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      perror("read");
      return 1;
    }
    fill += (size_t)n;
    size_t at = 0;
    for (;;) {
      /* One record: the fields up to its CR LF. */
      const char* line = in + at;
      const char* stop = memchr(line, '\r', fill - at);
      if (stop == NULL || (size_t)(stop - in) + 1 >= fill) break;
      struct field field[most_fields];
      int count = 0;
      const char* p = line;
      while (p <= stop && count < most_fields) {
        if (*p == '"') {
          const char* close = memchr(p + 1, '"', (size_t)(stop - p - 1));
          field[count].text = p + 1;
          field[count].length = (size_t)(close - p - 1);
          p = close + 2;
        } else {
          const char* comma = memchr(p, ',', (size_t)(stop - p));
          const char* end = comma != NULL ? comma : stop;
          field[count].text = p;
          field[count].length = (size_t)(end - p);
          p = end + 1;
        }
        ++count;
      }
      if (checks) {
        PUT_LITERAL(" CHECK # ");
        put(field[0].text, field[0].length);
        line_end();
        PUT_LITERAL(" PAYABLE TO: ");
        put(field[1].text, field[1].length);
        line_end();
        PUT_LITERAL(" CHECK DATE ");
        put(field[2].text, field[2].length);
        line_end();
        PUT_LITERAL(" AMOUNT ");
        amount(cents_of(field[3].text, field[3].length));
        PUT_LITERAL(" \r\n");
        PUT_LITERAL(" FOR ");
        put(field[4].text, field[4].length);
        line_end();
        PUT_LITERAL(" FROM ");
        put(field[5].text, field[5].length);
        line_end();
        PUT_LITERAL(" BALANCE ");
        amount(cents_of(field[6].text, field[6].length));
        PUT_LITERAL(" \r\n");
      } else {
        PUT_LITERAL(" DEPOSIT # ");
        put(field[0].text, field[0].length);
        line_end();
        PUT_LITERAL(" DEPOSIT DATE ");
        put(field[1].text, field[1].length);
        line_end();
        PUT_LITERAL(" AMOUNT ");
        amount(cents_of(field[2].text, field[2].length));
        PUT_LITERAL(" \r\n");
        PUT_LITERAL(" FOR ");
        put(field[3].text, field[3].length);
        line_end();
        PUT_LITERAL(" TYPE \r\n");
        PUT_LITERAL(" BALANCE ");
        free_number(cents_of(field[4].text, field[4].length));
        PUT_LITERAL(" \r\n");
      }
      line_end();
      counter += lines;
      if (counter > 60) {
        line_end();
        line_end();
        put(banner, banner_length);
        line_end();
        counter = 0;
      }
      at = (size_t)(stop - in) + 2;
    }
    if (n == 0) break;
    memmove(in, in + at, fill - at);
    fill -= at;
  }
  flush_out();
  return 0;
}
