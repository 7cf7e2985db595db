// cue 3
var level = dmx.getExecFader(1, 1);
for (var i = 0; i < 10; ++i) { level = Math.max(0, level - 0.1); }
dmx.setMasterDimmer(level);
if (!dmx.isBlackOut()) dmx.goToCue(1, 2);
var o = { a: [1, 2.5, "x"], b: { c: null } };
