var a = 'it\'s'; var b = "q\""; /* block
 comment */ var c = 0x1F + 1e3 - .5; // line
var d = a + b; /* not closed