#pragma once

// The editor probe: a vendor-specific dispatcher request through which tools
// (the host program's snapshot, the tests) drive the editor core without a
// display. Only fixed-width fields cross the interface; the plug-in checks
// every pointer and index it is handed and answers 0 when it cannot serve.
// Rendering, mouse events and text entry are refused (0) while the editor's
// window is open, whose own thread then draws and takes the mouse.

#include <cstdint>

// Dispatcher opcode 50 (vendor specific), with index = kEditorProbeId and
// value = one of the EditorProbeCommand values.
constexpr int32_t kEditorProbeOpcode = 50;
constexpr int32_t kEditorProbeId =
    static_cast<int32_t>((uint32_t{'O'} << 24) | (uint32_t{'r'} << 16) | (uint32_t{'b'} << 8) | uint32_t{'E'});

enum EditorProbeCommand : int32_t
{
  // ptr -> EditorProbeFrame. Redraws every control into the frame buffer and
  // points at it; the pixels stay valid until the next redraw. Result 1.
  kProbeRender = 1,
  // ptr -> EditorProbeMouse: one mouse event, routed as a window would. Result 1.
  kProbeMouse = 2,
  // ptr -> EditorProbeControlState with index filled in. Result 1, or 0 for
  // an index that names no control.
  kProbeControlState = 3,
  // No ptr. Result: the number of controls.
  kProbeControlCount = 4,
  // ptr -> const char*, the text typed into the text entry that the last right
  // click opened. Result 1 when an entry was open.
  kProbeTextEntry = 5,
  // ptr -> const double, a scale: the editor is laid out and drawn at the
  // listed scale nearest to it (1, 1.25, 1.5, 1.75, 2, 2.5, 3), the user's
  // zoom notwithstanding, and frames, mouse events and control rectangles
  // are in its pixels; anything but a positive finite number changes
  // nothing. Result 1.
  kProbeSetScale = 6,
};

struct EditorProbeFrame
{
  int32_t width;
  int32_t height;
  const uint32_t* pixels; // width * height, row by row, 0x00RRGGBB
};

enum EditorProbeMouseKind : int32_t
{
  kProbeMouseDown = 0,
  kProbeMouseUp = 1,
  kProbeMouseDrag = 2,
  kProbeMouseDoubleClick = 3,
  kProbeMouseWheel = 4,
};

struct EditorProbeMouse
{
  int32_t kind; // EditorProbeMouseKind
  int32_t x;
  int32_t y;
  int32_t dx; // drag: movement since the previous event
  int32_t dy;
  int32_t delta; // wheel: 120 a notch, positive away from the user
  uint8_t shift;
  uint8_t ctrl;
  uint8_t right; // right button instead of left
};

struct EditorProbeControlState
{
  int32_t index;                    // in: the control's index
  int32_t paramIndex;               // out: bound parameter, -1 for none
  double value;                     // normalized, 0..1
  int32_t disabled;                 // 1 when disabled
  int32_t frame;                    // frame of its image shown now (1-based), 0 when it shows none
  int32_t left, top, right, bottom; // the control's rectangle
  int32_t drawnTop;                 // top row of what it draws (a fader's handle moves within its rectangle)
};

// The same probe for a CLAP build, as a plug-in extension of this id:
// probe(plugin, command, ptr) with the plugin record the host holds and a
// command and pointer as above.
constexpr char kEditorProbeExtensionId[] = "com.tamberlund.orbisyn.editor-probe";

struct EditorProbeExtension
{
  intptr_t (*probe)(const void* plugin, int32_t command, void* ptr);
};
