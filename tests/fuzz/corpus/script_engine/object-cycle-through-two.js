var a = {}; var b = { other: a }; a.other = b;
