var t = '!'; while (t.length < 200000) t = t + t;
t = t.substring(0, 200000) + '-typeof eval(t)';
eval(t);
