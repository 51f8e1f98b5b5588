# The plain peer of the listing benchmark: the same printed bytes as KORVAT
# (kind=checks) or MELDUN (kind=deposits) for the benchmark's record files,
# whose quoted fields hold commas but no quotes, and whose numbers fit.
#
#   awk -v kind=checks -f listing.awk check.dat > listing
BEGIN {
    RS = "\r\n"; ORS = "\r\n"; FS = ","
    banner = kind == "checks" ? " PROCESSED CHECKS ON FILE " : " PROCESSED DEPOSITS ON FILE "
    lines = kind == "checks" ? 8 : 7
    print banner
}

# The fields of the record, quotes taken off, commas inside quotes kept.
function split_record(    i, n, f) {
    n = 0
    for (i = 1; i <= NF; i++) {
        f = $i
        if (substr(f, 1, 1) == "\"") {
            while (substr(f, length(f), 1) != "\"" && i < NF) f = f "," $(++i)
            f = substr(f, 2, length(f) - 2)
        }
        field[++n] = f
    }
    return n
}

# " $$####.## ": right-aligned in six places before the point, "%" when it does not fit.
function amount(x,    s) {
    s = sprintf("$%.2f", x)
    return length(s) > 9 ? "%" s : sprintf("%9s", s)
}

# Seven significant digits, no leading zero before the point, a blank for the sign.
function free(x,    s) {
    s = sprintf("%.7g", x)
    if (substr(s, 1, 2) == "0.") s = substr(s, 2)
    return " " s " "
}

{
    split_record()
    if (kind == "checks") {
        print " CHECK # " field[1]
        print " PAYABLE TO: " field[2]
        print " CHECK DATE " field[3]
        print " AMOUNT " amount(field[4]) " "
        print " FOR " field[5]
        print " FROM " field[6]
        print " BALANCE " amount(field[7]) " "
    } else {
        print " DEPOSIT # " field[1]
        print " DEPOSIT DATE " field[2]
        print " AMOUNT " amount(field[3]) " "
        print " FOR " field[4]
        print " TYPE "
        print " BALANCE " free(field[5])
    }
    print ""
    counter += lines
    if (counter > 60) {
        print ""; print ""; print banner
        counter = 0
    }
}
