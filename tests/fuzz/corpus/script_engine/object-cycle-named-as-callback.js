var midiNoteOn = {}; midiNoteOn.self = midiNoteOn;
