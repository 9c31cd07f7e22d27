// A ball bouncing on a floor, squashed as it lands. Loaded by bouncing-ball.wrl.

function set_fraction(f, t) {
  // one bounce per cycle: a parabola from the floor to the top and back
  var h = 4 * f * (1 - f);
  position_changed = new SFVec3f(0, floor + height * h, 0);
  var squash = 1;
  if (h < 0.1) {
    squash = 0.7 + 3 * h;
  }
  scale_changed = new SFVec3f(1 / Math.sqrt(squash), squash, 1 / Math.sqrt(squash));
}

function set_enabled(on, t) {
  if (!on) {
    position_changed = new SFVec3f(0, floor, 0);
  }
}
