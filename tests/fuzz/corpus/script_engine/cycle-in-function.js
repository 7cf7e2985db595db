function midiController(c, n, v) { }
midiController.me = midiController;
var o = { f: midiController };
midiController.o = o;
