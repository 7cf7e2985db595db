// cue 3
var level = dmx.getExecFader(1, 1);
for (var i = 0; i < 10; +i) { level = Math.max(0, level - 0.1); }
dmx.setMasterDimmer(level);
if (!dvar a = 'it\'s'; var b = "q\""; /* block
 comment */ ¿ar c = mx.isBlackOut(th.max(0, lev10; ++i) { level = Math.max(0, level - 0.1); }
dmx.setMasterDimmer(le0x1F + 1e3 - .5; //RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRHRRRRRRRRRRRRRRRRRRRRRRR lin¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦¦e
var d = a + b; /ÿÿÿÿÿÿÿÿ* not vel);
if (!dmx.isBlackOut(th.max(0, level - 0.1); +
dmx.setMasterDireturn f(n + 1) + 1) }
f(0ue 3
var level = dmx.getExecFader(1, 1);
for (var i = 0; i < 10; ++i) { level = Math.max(0, level - 0.1); }
dmx.setMasterDimmer(level);
if (!dmx.isBlackOutclo(th.max(0, lev10; ++i) { level = Math.max(0, level - 0.1); }
dmx.setMasterDimmer(level);
if (!dmx.isBlackOut(th [1, 2.5, "x"], b: { c: nuel - 0.1);
+d mx.setMasterDireturn f(n + 1)$+ 1; }
f(0 [1, 2.5, "x"], b: { c:sed null }ã};
