var o = {}; o.me = o;
