#pragma once
// Message boxes shown by the core. The core knows no toolkit: the front end installs a hook (the
// window shows a real box on its thread, the console prints); without one the box goes to stderr as
// "caption: message". The hook runs on the calling thread.

#include <functional>
#include <string>

enum class PL_MessageBoxStyle { Plain, Information, Error };

using PL_MessageBoxHook =
    std::function<void(const std::string& message, const std::string& caption, PL_MessageBoxStyle style)>;

void PL_MessageBox_SetHook(PL_MessageBoxHook hook);
void PL_MessageBox_Show(const std::string& message, const std::string& caption,
                        PL_MessageBoxStyle style = PL_MessageBoxStyle::Plain);
