// Example controller profile: a MIDI surface with eight faders, eight buttons with lights,
// page keys, a black-out key and a master fader.
//
// Faders send control changes 0 to 7 on MIDI channel 1 and drive executers 1 to 8 of the executer
// page on screen; control change 16 is the master dimmer. Buttons send notes 0 to 7 and press the
// first button of executers 1 to 8; the surface lights button n when it receives note n with a
// velocity above 0. Notes 16 and 17 page down and up, note 20 toggles the black-out.
//
// Change the two names below to a part of your surface's MIDI port names (letter case does not
// matter), and the numbers to the notes and controllers your surface sends.

var midiInput = "Surface";
var midiOutput = "Surface";

var columns = 8;
var firstFader = 0;
var masterFader = 16;
var firstButton = 0;
var pageDownNote = 16;
var pageUpNote = 17;
var blackOutNote = 20;

function midiController(ch, number, value) {
    if (ch != 1)
        return;
    if (number == masterFader) {
        dmx.setMasterDimmer(value / 127);
        return;
    }
    var column = number - firstFader;
    if (column >= 0 && column < columns)
        dmx.setExecFader(ui.getCurrentPage(), column + 1, value / 127);
}

function midiNoteOn(ch, note, velocity) {
    if (ch != 1)
        return;
    var column = note - firstButton;
    if (column >= 0 && column < columns) {
        dmx.pressExecButton(ui.getCurrentPage(), column + 1, 1, true);
    } else if (note == pageUpNote) {
        ui.pageUp();
    } else if (note == pageDownNote) {
        ui.pageDown();
    } else if (note == blackOutNote) {
        dmx.toggleBlackOut();
        var dark = dmx.isBlackOut();
        ui.showHUD(dark ? "Black out" : "Output on");
        midi.noteOn(1, blackOutNote, dark ? 127 : 0);
    }
}

function midiNoteOff(ch, note) {
    var column = note - firstButton;
    if (ch == 1 && column >= 0 && column < columns)
        dmx.pressExecButton(ui.getCurrentPage(), column + 1, 1, false);
}

// Lights the button of executer `index` while that executer has a cue running.
function showExecuter(page, index) {
    if (index < 1 || index > columns)
        return;
    var running = dmx.getExecStatus(page, index) == 2;
    midi.noteOn(1, firstButton + index - 1, running ? 127 : 0);
}

function currentPageChanged(page) {
    for (var i = 1; i <= columns; i++)
        showExecuter(page, i);
    ui.showHUD("Page " + page);
}

function executerStatusChanged(page, index) {
    if (page == ui.getCurrentPage())
        showExecuter(page, index);
}
