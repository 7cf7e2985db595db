var p = {}; var q = { prototype: p }; p.prototype = q; p.f();
