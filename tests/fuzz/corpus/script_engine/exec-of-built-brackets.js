var s = '{'; for (var i = 0; i < 12; i++) s = s + s; exec(s); var t = "eval('((((')"; eval(t);
