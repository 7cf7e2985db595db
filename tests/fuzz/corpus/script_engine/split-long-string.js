var s = 'x';
for (var i = 0; i < 23; i++) s = s + s;
var p = s.split('');
var q = s.split('x');
