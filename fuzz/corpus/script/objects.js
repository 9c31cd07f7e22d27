// Plain objects made by script constructors.
function Point(x, y) { this.x = x; this.y = y; }
function length2(p) { return p.x * p.x + p.y * p.y; }
function initialize() {
  var p = new Point(3, 4), q = new Point(1.5, -2);
  var names = '';
  for (k in p) names = names + k + ',';
  with (q) { x = x * 2; }
  sum = length2(p) + length2(q);
  p[3] = 'x';
  equal = p == q || !(p != p);
}
