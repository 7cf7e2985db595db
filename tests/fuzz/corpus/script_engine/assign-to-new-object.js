var o = {}.me = o;
