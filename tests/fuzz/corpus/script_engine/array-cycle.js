var a = []; a.push(a); var o = { list: a }; a.push(o); o.back = o;
