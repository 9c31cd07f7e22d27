/* Counted loops, break and continue, bit operators. */
function set_n(n, t) {
  var bits = 0, i, j;
  for (i = 0; i < n; i++) {
    if ((i & 1) == 0) continue;
    j = i;
    while (j > 0) { bits += j & 1; j >>>= 1; if (bits > 100) break; }
  }
  out = bits << 2 | 1 ^ ~0 >> 3;
  msg = "bits: " + bits + ' \t\n' + 1.5e-3 + 0x1F + 010;
  return bits;
}
