var o = {}; o.me = o; JSON.stringify(o); o.clone(); o.dump(); trace(o);
