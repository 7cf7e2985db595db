var o = { g: function(n) { return this.g(n) + 1; } };
o.g(0);
