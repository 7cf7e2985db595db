var s = '['; for (var i = 0; i < 22; i++) s = s + s; eval(s);
