// Every image compiled into the plug-in, as ORBISYN_IMAGE(resource id, file
// below resources/): the nine editor images at scale 1 (ids 100 to 108), then
// the same nine at each further editor scale, 100 ids on per scale (see
// EditorScale.h). The Linux build assembles them into the library from this
// list and the Windows build lists them as "PNG" resources from it.
//
// No include guard: it is meant to be included once per use, with
// ORBISYN_IMAGE defined to what that use makes of an entry.

// scale 1
ORBISYN_IMAGE(100, "img/bg.png")
ORBISYN_IMAGE(101, "img/knob left.png")
ORBISYN_IMAGE(102, "img/knob middle.png")
ORBISYN_IMAGE(103, "img/knob right.png")
ORBISYN_IMAGE(104, "img/slider.png")
ORBISYN_IMAGE(105, "img/sliderbg.png")
ORBISYN_IMAGE(106, "img/waveforms.png")
ORBISYN_IMAGE(107, "img/switch.png")
ORBISYN_IMAGE(108, "img/fm.png")

// scale 1.25
ORBISYN_IMAGE(200, "img/1.25x/bg.png")
ORBISYN_IMAGE(201, "img/1.25x/knob left.png")
ORBISYN_IMAGE(202, "img/1.25x/knob middle.png")
ORBISYN_IMAGE(203, "img/1.25x/knob right.png")
ORBISYN_IMAGE(204, "img/1.25x/slider.png")
ORBISYN_IMAGE(205, "img/1.25x/sliderbg.png")
ORBISYN_IMAGE(206, "img/1.25x/waveforms.png")
ORBISYN_IMAGE(207, "img/1.25x/switch.png")
ORBISYN_IMAGE(208, "img/1.25x/fm.png")

// scale 1.5
ORBISYN_IMAGE(300, "img/1.5x/bg.png")
ORBISYN_IMAGE(301, "img/1.5x/knob left.png")
ORBISYN_IMAGE(302, "img/1.5x/knob middle.png")
ORBISYN_IMAGE(303, "img/1.5x/knob right.png")
ORBISYN_IMAGE(304, "img/1.5x/slider.png")
ORBISYN_IMAGE(305, "img/1.5x/sliderbg.png")
ORBISYN_IMAGE(306, "img/1.5x/waveforms.png")
ORBISYN_IMAGE(307, "img/1.5x/switch.png")
ORBISYN_IMAGE(308, "img/1.5x/fm.png")

// scale 1.75
ORBISYN_IMAGE(400, "img/1.75x/bg.png")
ORBISYN_IMAGE(401, "img/1.75x/knob left.png")
ORBISYN_IMAGE(402, "img/1.75x/knob middle.png")
ORBISYN_IMAGE(403, "img/1.75x/knob right.png")
ORBISYN_IMAGE(404, "img/1.75x/slider.png")
ORBISYN_IMAGE(405, "img/1.75x/sliderbg.png")
ORBISYN_IMAGE(406, "img/1.75x/waveforms.png")
ORBISYN_IMAGE(407, "img/1.75x/switch.png")
ORBISYN_IMAGE(408, "img/1.75x/fm.png")

// scale 2
ORBISYN_IMAGE(500, "img/2x/bg.png")
ORBISYN_IMAGE(501, "img/2x/knob left.png")
ORBISYN_IMAGE(502, "img/2x/knob middle.png")
ORBISYN_IMAGE(503, "img/2x/knob right.png")
ORBISYN_IMAGE(504, "img/2x/slider.png")
ORBISYN_IMAGE(505, "img/2x/sliderbg.png")
ORBISYN_IMAGE(506, "img/2x/waveforms.png")
ORBISYN_IMAGE(507, "img/2x/switch.png")
ORBISYN_IMAGE(508, "img/2x/fm.png")

// scale 2.5
ORBISYN_IMAGE(600, "img/2.5x/bg.png")
ORBISYN_IMAGE(601, "img/2.5x/knob left.png")
ORBISYN_IMAGE(602, "img/2.5x/knob middle.png")
ORBISYN_IMAGE(603, "img/2.5x/knob right.png")
ORBISYN_IMAGE(604, "img/2.5x/slider.png")
ORBISYN_IMAGE(605, "img/2.5x/sliderbg.png")
ORBISYN_IMAGE(606, "img/2.5x/waveforms.png")
ORBISYN_IMAGE(607, "img/2.5x/switch.png")
ORBISYN_IMAGE(608, "img/2.5x/fm.png")

// scale 3
ORBISYN_IMAGE(700, "img/3x/bg.png")
ORBISYN_IMAGE(701, "img/3x/knob left.png")
ORBISYN_IMAGE(702, "img/3x/knob middle.png")
ORBISYN_IMAGE(703, "img/3x/knob right.png")
ORBISYN_IMAGE(704, "img/3x/slider.png")
ORBISYN_IMAGE(705, "img/3x/sliderbg.png")
ORBISYN_IMAGE(706, "img/3x/waveforms.png")
ORBISYN_IMAGE(707, "img/3x/switch.png")
ORBISYN_IMAGE(708, "img/3x/fm.png")
