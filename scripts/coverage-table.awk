# Reads two lcov files, the tests alone and the tests with the fuzz corpora, and prints
# per product file the line and branch coverage of each, then what the tests leave
# unreached: the lines never run, and each branch outcome never taken as line:true or
# line:false (line.k for the k-th branch of a line that has several). Files below
# 95 % of lines or 90 % of branches from the tests are marked.
#
#   awk -v root=SOURCE-ROOT/ -f coverage-table.awk tests.lcov all.lcov
FNR == 1 { set++ }
/^SF:/ {
  file = substr($0, 4)
  if (index(file, root) == 1) file = substr(file, length(root) + 1)
  if (!(file in seen)) { seen[file] = 1; order[++files] = file }
  next
}
# The figures are llvm-cov's own, as its report prints them.
/^LF:/ { lf[set, file] = substr($0, 4) + 0; next }
/^LH:/ { lh[set, file] = substr($0, 4) + 0; next }
/^BRF:/ { brf[set, file] = substr($0, 5) + 0; next }
/^BRH:/ { brh[set, file] = substr($0, 5) + 0; next }
set == 1 && /^DA:/ {
  split(substr($0, 4), p, ",")
  if (p[2] + 0 == 0) unrun[file] = unrun[file] " " p[1]
  next
}
set == 1 && /^BRDA:/ {
  split(substr($0, 6), p, ",")
  # Two entries per branch of a line, the branches numbered from 0: its true outcome,
  # then its false one. A line has several branches for several conditions, and for each
  # copy of an inline function of a header that the programs compile.
  if (p[2] + 1 > branches[file, p[1]]) branches[file, p[1]] = p[2] + 1
  if (p[4] != "-" && p[4] + 0 > 0) next
  n = ++untaken[file]
  untaken_line[file, n] = p[1]
  untaken_branch[file, n] = p[2] + 1
  untaken_outcome[file, n] = p[3] % 2 ? "false" : "true"
  next
}

function percent(hit, found) { return found ? sprintf("%5.1f%%", 100 * hit / found) : "     -" }
function ratio(hit, found) { return found ? sprintf("%d/%d", hit, found) : "" }

# "3 4 5 9" as "3-5, 9".
function ranges(list, n, i, out, start, prev, v) {
  n = split(list, v, " ")
  out = ""
  for (i = 1; i <= n; i++) {
    if (i > 1 && v[i] == prev + 1) { prev = v[i]; continue }
    if (i > 1) out = out (out == "" ? "" : ", ") (start == prev ? start : start "-" prev)
    start = prev = v[i] + 0
  }
  if (n) out = out (out == "" ? "" : ", ") (start == prev ? start : start "-" prev)
  return out
}

# "38:true, 41.2:false": the branch is numbered only on a line that has several.
function outcomes(f, i, out, line, where) {
  out = ""
  for (i = 1; i <= untaken[f]; i++) {
    line = untaken_line[f, i]
    where = line
    if (branches[f, line] > 1) where = where "." untaken_branch[f, i]
    out = out (i > 1 ? ", " : "") where ":" untaken_outcome[f, i]
  }
  return out
}

# Prints head and the comma-separated items, broken before 100 columns.
function wrapped(head, list, n, i, item, line) {
  n = split(list, item, ", ")
  line = head
  for (i = 1; i <= n; i++) {
    if (i > 1 && length(line) + length(item[i]) + 2 > 99) {
      print line ","
      line = "    " item[i]
    } else {
      line = line (i > 1 ? ", " : "") item[i]
    }
  }
  print line
}

END {
  printf "%-28s %-30s %s\n", "", "tests alone", "with the fuzz corpora"
  printf "%-28s %-15s %-15s %-9s %s\n", "file", "lines", "branches", "lines", "branches"
  for (i = 1; i <= files; i++) {
    f = order[i]
    if (!lf[1, f] && !brf[1, f] && !lf[2, f] && !brf[2, f]) continue
    below = (lf[1, f] && lh[1, f] < 0.95 * lf[1, f]) || (brf[1, f] && brh[1, f] < 0.90 * brf[1, f])
    printf "%-28s %s %-8s %s %-8s %s    %s%s\n", f, percent(lh[1, f], lf[1, f]), ratio(lh[1, f], lf[1, f]),
      percent(brh[1, f], brf[1, f]), ratio(brh[1, f], brf[1, f]), percent(lh[2, f], lf[2, f]),
      percent(brh[2, f], brf[2, f]), below ? "  *" : ""
    for (s = 1; s <= 2; s++) {
      tlf[s] += lf[s, f]; tlh[s] += lh[s, f]; tbrf[s] += brf[s, f]; tbrh[s] += brh[s, f]
    }
    marked += below
  }
  printf "%-28s %s %-8s %s %-8s %s    %s\n", "all product files", percent(tlh[1], tlf[1]),
    ratio(tlh[1], tlf[1]), percent(tbrh[1], tbrf[1]), ratio(tbrh[1], tbrf[1]),
    percent(tlh[2], tlf[2]), percent(tbrh[2], tbrf[2])
  if (marked) print "* below 95 % of lines or 90 % of branches from the tests alone"

  header = 0
  for (i = 1; i <= files; i++) {
    f = order[i]
    if (unrun[f] == "" && !untaken[f]) continue
    if (!header++)
      print "\nNot reached by the tests alone (a branch outcome as line:true or line:false, line.k\n" \
        "for the k-th branch of a line that has several):"
    print f
    if (unrun[f] != "") wrapped("  lines never run: ", ranges(unrun[f]))
    if (untaken[f]) wrapped("  branch outcomes never taken: ", outcomes(f))
  }
}
