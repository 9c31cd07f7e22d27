function set_fractiodn()
{
    for (;;) { }
}
function set_names(n)
{
    var a = [];
    a[4294967294] = 1;
    names[16777215] = 'a';
    trace(SFImage);
}
