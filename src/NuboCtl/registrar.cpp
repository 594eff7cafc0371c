/*
 * Applies a registration script to the registry. expand replaces %NAME% markers, tokenize splits
 * the text into words, quoted texts and punctuation, and Parser builds a tree of Key nodes under
 * each root. run_script maps each root name to a predefined key, with HKCR redirected to
 * HKCU\Software\Classes for per-user runs. It then walks the tree with register_key or
 * unregister_key. run_resource reads the script from a REGISTRY resource and widens it from the
 * ANSI code page. The first failure stops the walk, and changes already made stay in place.
 */
#include "registrar.h"

#include <cwctype>
#include <memory>

namespace nuboctl {
namespace {

struct Token {
    // Set for a token read from '...', so that a quoted brace, equals sign or keyword is always
    // taken as a name, never as syntax.
    std::wstring text;
    bool quoted = false;
};

struct Value {
    std::wstring name; // empty: the key's default value
    wchar_t type = L's';
    std::wstring data;
};

struct Key {
    std::wstring name;
    // NoRemove keeps the key itself on unregistration, though its listed children and named values
    // are still removed.
    bool no_remove = false;
    bool force_remove = false;
    bool remove = false; // "Delete": removed when registering
    std::vector<Value> values;
    std::vector<Key> children;
};

// True when a 38-character braced GUID starts at pos: the closing brace sits at offset 37, dashes
// at offsets 9, 14, 19 and 24, and hex digits everywhere else. The caller has already checked the
// opening brace.
bool is_guid_at(const std::wstring &s, size_t pos)
{
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (pos + 38 > s.size() || s[pos + 37] != L'}')
        return false;
    for (size_t i = 1; i < 37; ++i) {
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? s[pos + i] != L'-' : !std::iswxdigit(s[pos + i]))
            return false;
    }
    return true;
}

// Bare words, 'quoted' texts ('' stands for a quote), '=', '{' and '}'.
// A bare GUID in braces is one word.
bool tokenize(const std::wstring &s, std::vector<Token> *out)
{
    size_t i = 0;
    while (i < s.size()) {
        wchar_t c = s[i];
        if (std::iswspace(c)) {
            ++i;
        } else if (c == L'{' && is_guid_at(s, i)) {
            out->push_back({s.substr(i, 38), false});
            i += 38;
        } else if (c == L'=' || c == L'{' || c == L'}') {
            out->push_back({std::wstring(1, c), false});
            ++i;
        } else if (c == L'\'') {
            Token t{L"", true};
            // Reads up to the closing quote. A doubled quote adds one quote, so 'it''s' yields
            // it's. An unclosed quote fails the whole script.
            for (++i;; ++i) {
                if (i >= s.size())
                    return false;
                if (s[i] == L'\'') {
                    if (i + 1 < s.size() && s[i + 1] == L'\'') {
                        t.text.push_back(L'\'');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.text.push_back(s[i]);
            }
            out->push_back(std::move(t));
        } else {
            Token t;
            while (i < s.size() && !std::iswspace(s[i]) && s[i] != L'=' && s[i] != L'{' &&
                   s[i] != L'}' && s[i] != L'\'')
                t.text.push_back(s[i++]);
            out->push_back(std::move(t));
        }
    }
    return true;
}

class Parser {
public:
    explicit Parser(const std::vector<Token> &tokens) : t_(tokens) {}

    // root-name { entries } ...
    bool parse(std::vector<Key> *roots)
    {
        while (pos_ < t_.size()) {
            Key root;
            root.no_remove = true; // a root key is never removed
            if (!name(&root.name) || !punct(L"{") || !block(&root))
                return false;
            roots->push_back(std::move(root));
        }
        return true;
    }

private:
    bool at_punct(const wchar_t *p) const
    {
        return pos_ < t_.size() && !t_[pos_].quoted && t_[pos_].text == p;
    }
    bool at_word(const wchar_t *w) const
    {
        return pos_ < t_.size() && !t_[pos_].quoted && _wcsicmp(t_[pos_].text.c_str(), w) == 0;
    }
    bool punct(const wchar_t *p)
    {
        if (!at_punct(p))
            return false;
        ++pos_;
        return true;
    }
    bool name(std::wstring *out)
    {
        // Any token that is not bare punctuation can be a name, so a quoted '{' is accepted.
        if (pos_ >= t_.size() || at_punct(L"{") || at_punct(L"}") || at_punct(L"="))
            return false;
        *out = t_[pos_++].text;
        return true;
    }

    // After '{': entries up to the matching '}'.
    bool block(Key *key)
    {
        while (!punct(L"}")) {
            if (pos_ >= t_.size())
                return false;
            // 'val name = s data' adds a value to this key. A quoted empty name addresses the
            // default value, and so does 'name = s data' written on a child key.
            if (at_word(L"val")) {
                ++pos_;
                Value v;
                if (!name(&v.name) || !punct(L"=") || !value(&v))
                    return false;
                key->values.push_back(std::move(v));
                continue;
            }
            Key child;
            // The flags may come in any order and may repeat; keywords match without regard to
            // case.
            for (;; ++pos_) {
                if (at_word(L"NoRemove"))
                    child.no_remove = true;
                else if (at_word(L"ForceRemove"))
                    child.force_remove = true;
                else if (at_word(L"Delete"))
                    child.remove = true;
                else
                    break;
            }
            if (!name(&child.name))
                return false;
            // A '{' after the name and the optional value opens the child's own entries; a child
            // may have neither.
            if (punct(L"=")) {
                Value v;
                if (!value(&v))
                    return false;
                child.values.push_back(std::move(v));
            }
            if (punct(L"{") && !block(&child))
                return false;
            key->children.push_back(std::move(child));
        }
        return true;
    }

    // s 'text' | d 'number'
    bool value(Value *v)
    {
        if (at_word(L"s"))
            v->type = L's';
        else if (at_word(L"d"))
            v->type = L'd';
        else
            return false;
        ++pos_;
        return name(&v->data);
    }

    const std::vector<Token> &t_;
    size_t pos_ = 0;
};

struct KeyCloser {
    // Closes the key when its holder leaves scope, so every early return in the walkers releases
    // its handle.
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

HRESULT from_win32(LONG rc)
{
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

LONG set_value(HKEY key, const Value &v)
{
    const wchar_t *name = v.name.empty() ? nullptr : v.name.c_str();
    if (v.type == L'd') {
        // Base 0 reads the number as C does: "16" and "0x10" both give 16, and "010" gives 8.
        DWORD n = static_cast<DWORD>(std::wcstoul(v.data.c_str(), nullptr, 0));
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&n), sizeof n);
    }
    // The byte count includes the terminating NUL, so "abc" stores 8 bytes.
    DWORD bytes = static_cast<DWORD>((v.data.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.data.c_str()), bytes);
}

HRESULT register_key(HKEY parent, const Key &k)
{
    // Delete and ForceRemove both clear an existing tree first, and a missing key counts as
    // success. Delete stops there, while ForceRemove goes on to create the key afresh.
    if (k.remove || k.force_remove) {
        LONG rc = RegDeleteTreeW(parent, k.name.c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return from_win32(rc);
        if (k.remove)
            return S_OK;
    }
    HKEY raw = nullptr;
    LONG rc = RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &raw, nullptr);
    if (rc != ERROR_SUCCESS)
        return from_win32(rc);
    UniqueKey key(raw);
    for (const Value &v : k.values)
        if ((rc = set_value(key.get(), v)) != ERROR_SUCCESS)
            return from_win32(rc);
    for (const Key &child : k.children) {
        HRESULT hr = register_key(key.get(), child);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Removes what the script names; a key keeps subkeys that others added.
HRESULT unregister_key(HKEY parent, const Key &k)
{
    if (k.remove)
        return S_OK;
    if (k.force_remove && !k.no_remove) {
        LONG rc = RegDeleteTreeW(parent, k.name.c_str());
        return rc == ERROR_FILE_NOT_FOUND ? S_OK : from_win32(rc);
    }
    HKEY raw = nullptr;
    LONG rc = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_READ | KEY_WRITE, &raw);
    // A key that is already gone counts as unregistered.
    if (rc == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (rc != ERROR_SUCCESS)
        return from_win32(rc);
    UniqueKey key(raw);
    // Children are handled first, so that the subkey count taken below reflects what this script
    // removed.
    for (const Key &child : k.children) {
        HRESULT hr = unregister_key(key.get(), child);
        if (FAILED(hr))
            return hr;
    }
    // Only named values are deleted, and their errors are ignored; the default value goes only
    // with the key.
    for (const Value &v : k.values)
        if (!v.name.empty())
            RegDeleteValueW(key.get(), v.name.c_str());
    if (k.no_remove)
        return S_OK;
    DWORD subkeys = 0;
    rc = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr);
    key.reset();
    // The key is deleted only when no subkeys remain; values left by others do not keep it.
    if (rc == ERROR_SUCCESS && subkeys == 0)
        rc = RegDeleteKeyW(parent, k.name.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? S_OK : from_win32(rc);
}

struct RootName {
    const wchar_t *name;
    HKEY key;
};

const RootName kRoots[] = {
    {L"HKCR", HKEY_CLASSES_ROOT},  {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {L"HKCU", HKEY_CURRENT_USER},  {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKLM", HKEY_LOCAL_MACHINE}, {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {L"HKU", HKEY_USERS},          {L"HKEY_USERS", HKEY_USERS},
};

} // namespace

void Registrar::add_replacement(std::wstring name, std::wstring value)
{
    replacements_.emplace_back(std::move(name), std::move(value));
}

// Copies the script, replacing each %NAME% with the first matching replacement and %% with a
// percent sign. With Module set to C:\a.dll, %MODULE% becomes C:\a.dll. An unclosed % or an
// unknown name fails the expansion.
bool Registrar::expand(const std::wstring &script, std::wstring *out) const
{
    out->clear();
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] != L'%') {
            out->push_back(script[i]);
            continue;
        }
        size_t close = script.find(L'%', i + 1);
        if (close == std::wstring::npos)
            return false;
        std::wstring name = script.substr(i + 1, close - i - 1);
        if (name.empty()) {
            out->push_back(L'%'); // %% stands for a percent sign
        } else {
            bool found = false;
            for (const auto &r : replacements_)
                if (_wcsicmp(r.first.c_str(), name.c_str()) == 0) {
                    out->append(r.second);
                    found = true;
                    break;
                }
            if (!found)
                return false;
        }
        i = close;
    }
    return true;
}

HRESULT Registrar::run_script(const std::wstring &script, bool do_register) const
{
    std::wstring text;
    std::vector<Token> tokens;
    std::vector<Key> roots;
    // Expansion runs before tokenizing, so quotes inside a replacement are read as script syntax;
    // for that reason Module is given with doubled quotes.
    if (!expand(script, &text) || !tokenize(text, &tokens) || !Parser(tokens).parse(&roots))
        return DISP_E_EXCEPTION; // the registrar's answer to a script it cannot read

    for (const Key &root : roots) {
        HKEY base = nullptr;
        for (const RootName &r : kRoots)
            if (_wcsicmp(r.name, root.name.c_str()) == 0)
                base = r.key;
        // An unknown root name fails the script, but roots already applied stay applied.
        if (base == nullptr)
            return DISP_E_EXCEPTION;
        UniqueKey user_classes;
        // Per-user runs write HKCR content under HKCU\Software\Classes, creating it if needed;
        // user_classes closes it when this root is done.
        if (per_user_ && base == HKEY_CLASSES_ROOT) {
            HKEY raw = nullptr;
            LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0,
                                      KEY_READ | KEY_WRITE, nullptr, &raw, nullptr);
            if (rc != ERROR_SUCCESS)
                return from_win32(rc);
            user_classes.reset(raw);
            base = raw;
        }
        for (const Key &k : root.children) {
            HRESULT hr = do_register ? register_key(base, k) : unregister_key(base, k);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT Registrar::run_resource(HMODULE module, UINT id, bool do_register) const
{
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (res == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    HGLOBAL loaded = LoadResource(module, res);
    const char *bytes = loaded ? static_cast<const char *>(LockResource(loaded)) : nullptr;
    DWORD size = SizeofResource(module, res);
    if (bytes == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    // Widens the whole resource, at the size the resource reports, from the ANSI code page.
    int n = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), nullptr, 0);
    std::wstring script(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), script.data(), n);
    return run_script(script, do_register);
}

} // namespace nuboctl
