// Runs the DLL's registration scripts: keys and values under a root key, with
// NoRemove, ForceRemove and Delete, and %NAME% replacements.
#ifndef NUBOCTL_REGISTRAR_H
#define NUBOCTL_REGISTRAR_H

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace nuboctl {

class Registrar {
public:
    // Replacement names match without regard to case, as in %MODULE% for "Module".
    void add_replacement(std::wstring name, std::wstring value);

    // Per-user registration writes what a script puts under HKCR into
    // HKCU\Software\Classes.
    void set_per_user(bool per_user) { per_user_ = per_user; }

    HRESULT run_resource(HMODULE module, UINT id, bool do_register) const;
    HRESULT run_script(const std::wstring &script, bool do_register) const;

private:
    bool expand(const std::wstring &script, std::wstring *out) const;

    std::vector<std::pair<std::wstring, std::wstring>> replacements_;
    bool per_user_ = false;
};

} // namespace nuboctl

#endif
