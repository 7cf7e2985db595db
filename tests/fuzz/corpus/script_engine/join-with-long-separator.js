var s = 'x';
for (var i = 0; i < 23; i++) s = s + s;
var j = [1, 2, 3].join(s);
