function initialize()
{
    trace('start ' + text);
}
function set_fraction(f, t)
{
    position_changed = new SFVec3f(f, t, 0);
    active = f > 0.5;
}
function set_position(v, t)
{
    var p = points;
    p[3] = v;
    p.length = 5;
    position_changed = v;
}
function set_names(n, t)
{
    names = n;
    text = n[1] + n.length;
}
function shutdown()
{
    turned = new SFRotation(0, 1, 0, 3.14);
}
