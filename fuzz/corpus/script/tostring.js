function P() { this.toString = text; this.self = 1; }
function text() { return "p:" + this.self; }
function loop() { return "" + this; }
function initialize() {
  var p = new P();
  label = 'is ' + p;
  p.toString = loop;
  again = 'x' + p;
}
