function initialize() { count = 0; last = 0; }
function set_fraction(f, t) {
  var step = f * 10;
  if (step > last && step - last >= 1) { count += 1; last = step; }
  else if (step < last) last = 0;
  value_changed = count % 2 == 0 ? 'even' : 'odd';
}
function eventsProcessed() { total = count * 2 + 1; }
