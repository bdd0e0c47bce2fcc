// The LV2 UI library's entry: lv2ui_descriptor and the editor as an X11 UI.
//
// The UI talks to the plug-in only through the host: it keeps an instance of
// its own for the editor to show and edit, whose values follow the ports the
// host reports (port_event, program changes and presets included), and whose
// edits go back as port writes (write_function), with gestures through the
// host's touch feature where it has one. The editor's window is a child of
// the host's (ui:parent) and is driven by the host's idle calls.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "IGraphicsWin.h"
#include "Orbisyn.h"

using framework::IGraphicsWin;
using framework::IPlugLV2;
using framework::ParentWindow;

namespace
{
class OrbisynUi final : public IPlugLV2::UiSink
{
public:
  OrbisynUi(LV2UI_Write_Function write, LV2UI_Controller controller) : write(write), controller(controller) {}

  ~OrbisynUi() override
  {
    if (shadow && shadow->EditorWindow())
      shadow->EditorWindow()->CloseWindow();
  }

  // Takes the host's features; false without the parent window.
  bool TakeFeatures(const LV2_Feature* const* features)
  {
    const LV2_Options_Option* options = nullptr;
    LV2_URID_Map* map = nullptr;
    for (const LV2_Feature* const* f = features; f && *f; ++f)
    {
      if (!(*f)->URI)
        continue;
      if (std::strcmp((*f)->URI, LV2_UI__parent) == 0)
        parent = reinterpret_cast<uintptr_t>((*f)->data);
      else if (std::strcmp((*f)->URI, LV2_UI__resize) == 0)
        resize = static_cast<const LV2UI_Resize*>((*f)->data);
      else if (std::strcmp((*f)->URI, LV2_UI__touch) == 0)
        touch = static_cast<const LV2UI_Touch*>((*f)->data);
      else if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
        map = static_cast<LV2_URID_Map*>((*f)->data);
      else if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
        options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
    // The host's scale, taken as a VST 2.4 or CLAP host's is (the nearest
    // listed scale; the user's own zoom, where chosen, comes first).
    if (options && map && map->map)
    {
      const LV2_URID scaleKey = map->map(map->handle, LV2_UI__scaleFactor);
      const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
      for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o)
        if (o->key == scaleKey && o->type == floatType && o->size == sizeof(float) && o->value)
          scaleFactor = *static_cast<const float*>(o->value);
    }
    return parent != 0;
  }

  // Makes the editor's instance and opens its window in the parent.
  bool Open(LV2UI_Widget* widget)
  {
    shadow = std::make_unique<Orbisyn>(nullptr);
    shadow->FillFreePresets("Empty", Orbisyn::kNumPresets);
    shadow->OnHostOpen();
    shadow->SetUiSink(this);
    if (!OpenWindow())
      return false;
    if (widget)
      *widget = reinterpret_cast<LV2UI_Widget>(shadow->EditorWindow()->WindowHandle());
    if (resize && resize->ui_resize)
      resize->ui_resize(resize->handle, shadow->EditorWindow()->Width(), shadow->EditorWindow()->Height());
    return true;
  }

  bool OpenWindow()
  {
    IGraphicsWin* editor = shadow ? shadow->EditorWindow() : nullptr;
    if (!editor)
      return false;
    if (editor->WindowIsOpen())
      return true;
    if (std::isfinite(scaleFactor) && scaleFactor > 0.0f && scaleFactor != 1.0f)
      editor->SetScale(static_cast<double>(scaleFactor));
    ParentWindow window;
    window.kind = ParentWindow::Kind::kX11Window;
    window.handle = parent;
    window.hostTimer = true;
    return editor->OpenWindow(window);
  }

  void CloseWindow()
  {
    if (shadow && shadow->EditorWindow())
      shadow->EditorWindow()->CloseWindow();
  }

  void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
  {
    if (!shadow || format != 0 || size != sizeof(float) || !buffer || port < IPlugLV2::kFirstControlPort ||
        port >= shadow->NumPorts())
      return;
    float v = 0.0f;
    std::memcpy(&v, buffer, sizeof v);
    if (std::isnan(v))
      return;
    const int index = static_cast<int>(port - IPlugLV2::kFirstControlPort);
    shadow->SetParameterFromHost(index, shadow->ParameterAt(index)->NormalizedFromValue(static_cast<double>(v)));
  }

  void Idle()
  {
    if (shadow && shadow->EditorWindow())
      shadow->EditorWindow()->IdleWindow();
  }

  // ---- UiSink: the editor's edits, to the host ----
  void ParameterEdited(int index, float value) override
  {
    if (write)
      write(controller, IPlugLV2::kFirstControlPort + static_cast<uint32_t>(index), sizeof value, 0, &value);
  }

  void ParameterTouched(int index, bool grabbed) override
  {
    if (touch && touch->touch)
      touch->touch(touch->handle, IPlugLV2::kFirstControlPort + static_cast<uint32_t>(index), grabbed);
  }

  // The user's zoom resized the open editor; the host's window follows where
  // the host offers ui:resize.
  void EditorResized(int width, int height) override
  {
    if (resize && resize->ui_resize)
      resize->ui_resize(resize->handle, width, height);
  }

  float ScaleFactor() const { return scaleFactor; }

private:
  LV2UI_Write_Function write;
  LV2UI_Controller controller;
  uintptr_t parent = 0;
  const LV2UI_Resize* resize = nullptr;
  const LV2UI_Touch* touch = nullptr;
  float scaleFactor = 1.0f;
  std::unique_ptr<Orbisyn> shadow;
};

std::string UiUri()
{
  return std::string(Orbisyn::Identity().lv2.uri) + "#ui";
}

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
  if (!pluginUri || std::strcmp(pluginUri, Orbisyn::Identity().lv2.uri) != 0)
    return nullptr;
  try
  {
    auto ui = std::make_unique<OrbisynUi>(write, controller);
    if (!ui->TakeFeatures(features) || !ui->Open(widget))
      return nullptr;
    return ui.release();
  }
  catch (...)
  {
    return nullptr;
  }
}

void Cleanup(LV2UI_Handle handle)
{
  delete static_cast<OrbisynUi*>(handle);
}

void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
  if (auto* ui = static_cast<OrbisynUi*>(handle))
    ui->PortEvent(port, size, format, buffer);
}

int Idle(LV2UI_Handle handle)
{
  if (auto* ui = static_cast<OrbisynUi*>(handle))
    ui->Idle();
  return 0;
}

int Show(LV2UI_Handle handle)
{
  auto* ui = static_cast<OrbisynUi*>(handle);
  return ui && ui->OpenWindow() ? 0 : 1;
}

int Hide(LV2UI_Handle handle)
{
  if (auto* ui = static_cast<OrbisynUi*>(handle))
    ui->CloseWindow();
  return 0;
}

const void* ExtensionData(const char* uri)
{
  static const LV2UI_Idle_Interface idle = {&Idle};
  static const LV2UI_Show_Interface show = {&Show, &Hide};
  if (!uri)
    return nullptr;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
    return &idle;
  if (std::strcmp(uri, LV2_UI__showInterface) == 0)
    return &show;
  return nullptr;
}

const LV2UI_Descriptor& UiDescriptor()
{
  static const std::string uri = UiUri();
  static const LV2UI_Descriptor descriptor = {uri.c_str(), &Instantiate, &Cleanup, &PortEvent, &ExtensionData};
  return descriptor;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
  return index == 0 ? &UiDescriptor() : nullptr;
}
