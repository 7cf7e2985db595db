function F() { this.x = 1; }
var f = new F();
F.instance = f;
var p = {}; p.prototype = p;
