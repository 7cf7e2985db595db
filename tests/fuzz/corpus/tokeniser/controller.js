var midiInput = "";
var midiOutput = "";

function midiNoteOn(ch, note, velocity) {
  if (note < 8) dmx.pressExecButton(1, note + 1, 1, velocity > 0);
  else if (note == 8) dmx.toggleBlackOut();
}

function midiNoteOff(ch, note) {
	
}

function midiController(ch, type, value) {
	dmx.setExecFader(1, type, value / 127);
}
