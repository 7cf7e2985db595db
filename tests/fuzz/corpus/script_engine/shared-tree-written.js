var a = [1]; for (var i = 0; i < 22; i++) a = [a, a]; JSON.stringify(a); a.clone(); trace(a);
