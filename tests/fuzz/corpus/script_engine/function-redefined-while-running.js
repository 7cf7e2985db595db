var midiInput = "";

function midiNoteOn(ch, note, velocity) {
  function midiNoteOn(a, b, c) { return 2; }
  var list = [ch, note, velocity];
  return list.length;
}
