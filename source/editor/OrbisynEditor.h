#pragma once

// The editor's layout and its availability rules, over the format-neutral
// plug-in base: nothing here knows which plug-in format the plug-in speaks.

namespace framework
{
class IGraphics;
class IGraphicsWin;
class IPlugBase;
} // namespace framework

// Builds the 896 x 448 editor with its 50 controls bound to plug's
// parameters and installs it in plug, which owns it from then on.
framework::IGraphicsWin* BuildOrbisynEditor(framework::IPlugBase& plug);

// Greys out the controls of editor that cannot be heard under plug's values.
void UpdateOrbisynControlAvailability(const framework::IPlugBase& plug, framework::IGraphics& editor);
