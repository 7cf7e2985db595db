var a = [1], b = [1]; for (var i = 0; i < 26; i++) { a = [a, a]; b = [b, b]; } var same = a == b; var at = [b].indexOf(a); a = b;
