// vlTRREG - the registry operations of both programs, over the registry store.
//
// Path operations read one snapshot or make one atomic change each, so the
// service's threads can call them at the same time. Key handles remember a
// path and the access they were opened with; the key itself is looked up again
// at every call, as another process may have changed it since.
#include "config_stores/vlTRREG.h"

#include "config_stores/registry_file.h"
#include "config_stores/registry_handles.h"
#include "config_stores/registry_session_hook.h"
#include "config_stores/registry_state_names.h"
#include "config_stores/registry_store.h"
#include "foundation/ascii_text.h"
#include "foundation/vlTRLog.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

using vltr::reg::Key;
using vltr::reg::RegistryView;
using vltr::reg::Value;
using vltr::reg::ValueKind;

namespace {

using KeyPath = std::vector<std::string>;

// A value found in a view; the view keeps it alive. The path is kept for the
// report of a value of the wrong kind.
struct FoundValue {
  RegistryView view;
  const Value *value = nullptr;
  KeyPath path;
};

int findValue(const KeyPath &path, const std::string &name, FoundValue *found) {
  found->path = path;
  int code = vltr::reg::loadRegistry(&found->view);
  if (code != VLREG_OK)
    return code;
  return found->view.findValue(path, name, &found->value);
}

// The path without the remote root ("\\\\HOST\\HKEY_LOCAL_MACHINE\\") that code
// opening keys below vlREG_GetRemoteRoot puts in front: the session already
// addresses that computer.
std::optional<std::vector<std::string>> splitPathBelowRoot(const std::string &pathText) {
  std::string computer;
  if (pathText.starts_with("\\\\") && vltr::reg::sessionRemoteName(&computer)) {
    std::string root = "\\\\" + computer + "\\HKEY_LOCAL_MACHINE";
    if (pathText.size() >= root.size() &&
        vltr::reg::namesEqual(std::string_view(pathText).substr(0, root.size()), root))
      return vltr::reg::splitKeyPath(std::string_view(pathText).substr(root.size()));
  }
  return vltr::reg::splitKeyPath(pathText);
}

int findValue(const std::string &pathText, const std::string &name, FoundValue *found) {
  auto path = splitPathBelowRoot(pathText);
  if (!path)
    return VLREG_BAD_NAME;
  return findValue(*path, name, found);
}

// A kind as the warning about a value of the wrong kind names it.
std::string kindName(ValueKind kind) {
  switch (kind) {
  case ValueKind::Number:
    return "a number (dword)";
  case ValueKind::Text:
    return "text";
  case ValueKind::Binary:
    return "binary data (hex)";
  }
  return "unknown";
}

// The values already reported as of the wrong kind, each with the loaded
// file it was found in. Readers that run on every page, alert or pass report
// a mistake once; a reload of the file (after an edit) reports it again if
// it is still there.
struct WrongKindReports {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<const Key>> reported; // lower-case "key\name"
};

// The process's one table of reported values.
WrongKindReports &wrongKindReports() {
  static WrongKindReports reports;
  return reports;
}

// Logs a value read as another kind than it is stored: the callers take it
// for a missing value and apply their default, which without this line
// would look like a setting that is ignored for no reason.
void reportWrongKind(const RegistryView &view, const KeyPath &path, const Value &value,
                     ValueKind wanted, const char *operation) {
  bool isState = vltr::reg::isStateValue(path, value.name);
  const vltr::reg::Snapshot &file = isState ? view.state : view.config;
  std::string keyText = "HKEY_LOCAL_MACHINE";
  for (const std::string &component : path)
    keyText += "\\" + component;
  {
    WrongKindReports &reports = wrongKindReports();
    std::lock_guard lock(reports.mutex);
    std::weak_ptr<const Key> &reported =
        reports.reported[vltr::ascii::lowerCase(keyText + "\\" + value.name)];
    bool sameLoad =
        !reported.expired() && !reported.owner_before(file) && !file.owner_before(reported);
    if (sameLoad)
      return;
    reported = file;
  }
  vlLog_Line(kLogWarning, "vlTRREG", operation, "s",
             "The registry value \"" + value.name + "\" of the key " + keyText + " is " +
                 kindName(value.kind) + " where " + kindName(wanted) +
                 " is expected; it is taken as missing until it is corrected (" +
                 (isState ? vltr::reg::stateFilePath() : vltr::reg::registryFilePath()) + ")");
}

// VLREG_WRONG_KIND, reported, unless the found value is of the wanted kind.
int checkKind(const FoundValue &found, ValueKind wanted, const char *operation) {
  if (found.value->kind == wanted)
    return VLREG_OK;
  reportWrongKind(found.view, found.path, *found.value, wanted, operation);
  return VLREG_WRONG_KIND;
}

int numberOf(const FoundValue &found, std::uint32_t *number, const char *operation) {
  int code = checkKind(found, ValueKind::Number, operation);
  if (code == VLREG_OK)
    *number = found.value->number;
  return code;
}

// The text cut to capacity - 1 bytes, as a terminated buffer of that capacity would hold it.
std::string cutText(const std::string &text, std::size_t capacity) {
  return text.substr(0, capacity == 0 ? 0 : std::min(text.size(), capacity - 1));
}

int textOf(const FoundValue &found, std::string *text, std::size_t capacity,
           const char *operation) {
  int code = checkKind(found, ValueKind::Text, operation);
  if (code == VLREG_OK)
    *text = cutText(found.value->text, capacity);
  return code;
}

int bytesOf(const FoundValue &found, std::vector<std::uint8_t> *bytes, const char *operation) {
  int code = checkKind(found, ValueKind::Binary, operation);
  if (code == VLREG_OK)
    *bytes = found.value->bytes;
  return code;
}

// Sets a value of the key at path; createKey says whether a missing key is
// created. A state value goes to the state file only.
int storeValue(const KeyPath &path, Value value, bool createKey) {
  if (!vltr::reg::isValidValueName(value.name))
    return VLREG_BAD_NAME;
  bool isState = vltr::reg::isStateValue(path, value.name);
  if (isState && !createKey) {
    // The key stands in the merged view; the state file may not hold it yet.
    RegistryView view;
    int code = vltr::reg::loadRegistry(&view);
    if (code != VLREG_OK)
      return code;
    if (!view.hasKey(path))
      return VLREG_NOT_FOUND;
    createKey = true;
  }
  vltr::reg::Change change = [&](Key &root, bool &changed) {
    Key *key = createKey ? &vltr::reg::createKey(root, path) : vltr::reg::findKey(root, path);
    if (key == nullptr)
      return static_cast<int>(VLREG_NOT_FOUND);
    Value *existing = key->findValue(value.name);
    if (existing == nullptr) {
      key->values.push_back(std::move(value));
      changed = true;
      return static_cast<int>(VLREG_OK);
    }
    value.name = existing->name; // the first spelling stays
    if (!(*existing == value)) {
      *existing = std::move(value);
      changed = true;
    }
    return static_cast<int>(VLREG_OK);
  };
  if (isState)
    return vltr::reg::changeRegistry({}, change);
  // A one-shot writer changes the value's line instead of parsing and
  // writing the whole configuration.
  int code = VLREG_OK;
  if (vltr::reg::setConfigValueInText(path, value, &code))
    return code;
  return vltr::reg::changeRegistry(change);
}

int storeValue(const std::string &pathText, Value value) {
  auto path = splitPathBelowRoot(pathText);
  if (!path)
    return VLREG_BAD_NAME;
  return storeValue(*path, std::move(value), true);
}

Value numberValue(const std::string &name, std::uint32_t number) {
  Value value;
  value.name = name;
  value.kind = ValueKind::Number;
  value.number = number;
  return value;
}

Value textValue(const std::string &name, const std::string &text) {
  Value value;
  value.name = name;
  value.kind = ValueKind::Text;
  value.text = text;
  return value;
}

Value binaryValue(const std::string &name, const std::vector<std::uint8_t> &bytes) {
  Value value;
  value.name = name;
  value.kind = ValueKind::Binary;
  value.bytes = bytes;
  return value;
}

// The open key behind handle if it was opened with one of the rights in needed.
int checkHandle(VLREGKEY handle, std::uint32_t needed, vltr::reg::OpenKey *key) {
  auto found = vltr::reg::findHandle(handle);
  if (!found)
    return VLREG_BAD_HANDLE;
  if ((found->access & needed) == 0)
    return VLREG_ACCESS;
  *key = std::move(*found);
  return VLREG_OK;
}

int readKeyValue(VLREGKEY handle, const std::string &name, FoundValue *found) {
  vltr::reg::OpenKey key;
  int code = checkHandle(handle, VLREG_QUERY_VALUE, &key);
  if (code != VLREG_OK)
    return code;
  return findValue(key.path, name, found);
}

// The names one list of the handle's key holds, as the registry stands now.
int enumerate(VLREGKEY handle, std::uint32_t needed,
              std::vector<std::string> (RegistryView::*list)(const KeyPath &) const,
              std::vector<std::string> *names) {
  vltr::reg::OpenKey key;
  int code = checkHandle(handle, needed, &key);
  RegistryView view;
  if (code == VLREG_OK)
    code = vltr::reg::loadRegistry(&view);
  if (code != VLREG_OK)
    return code;
  if (!view.hasKey(key.path))
    return VLREG_NOT_FOUND;
  *names = (view.*list)(key.path);
  return VLREG_OK;
}

int writeKeyValue(VLREGKEY handle, Value value) {
  vltr::reg::OpenKey key;
  int code = checkHandle(handle, VLREG_SET_VALUE, &key);
  if (code != VLREG_OK)
    return code;
  // A handle stands for a key that exists; one deleted meanwhile is not brought back.
  return storeValue(key.path, std::move(value), false);
}

// Removes the value name from the key at path; VLREG_NOT_FOUND when it is not there.
int eraseValue(Key &root, const KeyPath &path, const std::string &name) {
  Key *key = vltr::reg::findKey(root, path);
  if (key == nullptr)
    return VLREG_NOT_FOUND;
  auto found = std::find_if(key->values.begin(), key->values.end(), [&](const Value &value) {
    return vltr::reg::namesEqual(value.name, name);
  });
  if (found == key->values.end())
    return VLREG_NOT_FOUND;
  key->values.erase(found);
  return VLREG_OK;
}

// Splits an import between the files: state values are set in the state file
// only; deletions of keys and of state values apply to both, as the merged
// view shows both.
std::pair<std::vector<vltr::reg::Section>, std::vector<vltr::reg::Section>>
splitSections(const std::vector<vltr::reg::Section> &sections) {
  std::vector<vltr::reg::Section> config;
  std::vector<vltr::reg::Section> state;
  for (const vltr::reg::Section &section : sections) {
    if (section.deleteKey) {
      config.push_back(section);
      state.push_back(section);
      continue;
    }
    vltr::reg::Section configPart{section.path, false, {}};
    vltr::reg::Section statePart{section.path, false, {}};
    for (const vltr::reg::ValueChange &change : section.changes) {
      if (!vltr::reg::isStateValue(section.path, change.name)) {
        configPart.changes.push_back(change);
        continue;
      }
      statePart.changes.push_back(change);
      if (!change.value)
        configPart.changes.push_back(change);
    }
    // A section of state values only does not create its key in the configuration.
    if (!configPart.changes.empty() || statePart.changes.empty())
      config.push_back(std::move(configPart));
    if (!statePart.changes.empty())
      state.push_back(std::move(statePart));
  }
  return {std::move(config), std::move(state)};
}

bool isLocalComputer(std::string name) {
  while (name.starts_with("\\"))
    name.erase(0, 1); // "\\SERVER" as Windows spells computer names
  if (name.empty() || name == "localhost" || name == "127.0.0.1" || name == "::1")
    return true;
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0)
    return false;
  std::string hostName = host;
  return vltr::reg::namesEqual(name, hostName) ||
         vltr::reg::namesEqual(name, hostName.substr(0, hostName.find('.')));
}

} // namespace

int vlREG_ReadFlag(const std::string &path, const std::string &name, bool *value, void *) {
  FoundValue found;
  std::uint32_t number = 0;
  int code = findValue(path, name, &found);
  if (code == VLREG_OK)
    code = numberOf(found, &number, "vlREG_ReadFlag");
  if (code == VLREG_OK)
    *value = number != 0;
  return code;
}

int vlREG_ReadNumber(const std::string &path, const std::string &name, std::uint32_t *value,
                     void *) {
  FoundValue found;
  int code = findValue(path, name, &found);
  return code == VLREG_OK ? numberOf(found, value, "vlREG_ReadNumber") : code;
}

int vlREG_ReadString(const std::string &path, const std::string &name, std::string *value,
                     std::size_t capacity, const char *defaultText) {
  FoundValue found;
  int code = findValue(path, name, &found);
  if (code == VLREG_OK)
    code = textOf(found, value, capacity, "vlREG_ReadString");
  if (code != VLREG_OK && defaultText != nullptr)
    *value = cutText(defaultText, capacity);
  return code;
}

int vlREG_ReadBinary(const std::string &path, const std::string &name,
                     std::vector<std::uint8_t> *value) {
  FoundValue found;
  int code = findValue(path, name, &found);
  return code == VLREG_OK ? bytesOf(found, value, "vlREG_ReadBinary") : code;
}

int vlREG_WriteFlag(const std::string &path, const std::string &name, bool value) {
  return storeValue(path, numberValue(name, value ? 1 : 0));
}

int vlREG_WriteNumber(const std::string &path, const std::string &name, std::uint32_t value) {
  return storeValue(path, numberValue(name, value));
}

int vlREG_WriteString(const std::string &path, const std::string &name, const std::string &value) {
  return storeValue(path, textValue(name, value));
}

int vlREG_WriteBinary(const std::string &path, const std::string &name,
                      const std::vector<std::uint8_t> &value) {
  return storeValue(path, binaryValue(name, value));
}

int vlREG_OpenKey(const std::string &path, std::uint32_t access, VLREGKEY *key) {
  auto components = splitPathBelowRoot(path);
  if (!components)
    return VLREG_BAD_NAME;
  RegistryView view;
  int code = vltr::reg::loadRegistry(&view);
  if (code != VLREG_OK)
    return code;
  if (!view.hasKey(*components))
    return VLREG_NOT_FOUND;
  *key = vltr::reg::addHandle({std::move(*components), access});
  return VLREG_OK;
}

int vlREG_CreateKey(const std::string &path) {
  auto components = vltr::reg::splitKeyPath(path);
  if (!components)
    return 0;
  int code = vltr::reg::changeRegistry([&](Key &root, bool &changed) {
    if (vltr::reg::findKey(root, *components) == nullptr) {
      vltr::reg::createKey(root, *components);
      changed = true;
    }
    return static_cast<int>(VLREG_OK);
  });
  return code == VLREG_OK ? 1 : 0;
}

void vlREG_CloseKey(VLREGKEY key) {
  vltr::reg::removeHandle(key);
}

int vlREG_DeleteValue(VLREGKEY handle, const std::string &name) {
  vltr::reg::OpenKey key;
  if (checkHandle(handle, VLREG_SET_VALUE, &key) != VLREG_OK)
    return 0;
  vltr::reg::Change erase = [&](Key &root, bool &changed) {
    int result = eraseValue(root, key.path, name);
    changed = result == VLREG_OK;
    return result;
  };
  // A state value may still stand in the configuration too (written there
  // before the state file existed): it goes from both.
  bool isState = vltr::reg::isStateValue(key.path, name);
  int code = vltr::reg::changeRegistry(erase, isState ? erase : vltr::reg::Change());
  return code == VLREG_OK ? 1 : 0;
}

int vlREG_ReadKeyFlag(VLREGKEY key, const std::string &name, bool *value) {
  FoundValue found;
  std::uint32_t number = 0;
  int code = readKeyValue(key, name, &found);
  if (code == VLREG_OK)
    code = numberOf(found, &number, "vlREG_ReadKeyFlag");
  if (code == VLREG_OK)
    *value = number != 0;
  return code;
}

int vlREG_ReadKeyNumber(VLREGKEY key, const std::string &name, std::uint32_t *value) {
  FoundValue found;
  int code = readKeyValue(key, name, &found);
  return code == VLREG_OK ? numberOf(found, value, "vlREG_ReadKeyNumber") : code;
}

int vlREG_ReadKeyString(VLREGKEY key, const std::string &name, std::string *value,
                        std::size_t capacity) {
  FoundValue found;
  int code = readKeyValue(key, name, &found);
  return code == VLREG_OK ? textOf(found, value, capacity, "vlREG_ReadKeyString") : code;
}

int vlREG_ReadKeyBinary(VLREGKEY key, const std::string &name, std::vector<std::uint8_t> *value) {
  FoundValue found;
  int code = readKeyValue(key, name, &found);
  return code == VLREG_OK ? bytesOf(found, value, "vlREG_ReadKeyBinary") : code;
}

int vlREG_WriteKeyFlag(VLREGKEY key, const std::string &name, bool value) {
  return writeKeyValue(key, numberValue(name, value ? 1 : 0));
}

int vlREG_WriteKeyNumber(VLREGKEY key, const std::string &name, std::uint32_t value) {
  return writeKeyValue(key, numberValue(name, value));
}

int vlREG_WriteKeyString(VLREGKEY key, const std::string &name, const std::string &value) {
  return writeKeyValue(key, textValue(name, value));
}

int vlREG_WriteKeyBinary(VLREGKEY key, const std::string &name,
                         const std::vector<std::uint8_t> &value) {
  return writeKeyValue(key, binaryValue(name, value));
}

int vlREG_EnumKeys(VLREGKEY handle, std::vector<std::string> *names) {
  return enumerate(handle, VLREG_ENUMERATE_SUB_KEYS, &RegistryView::subKeyNames, names);
}

int vlREG_EnumValues(VLREGKEY handle, std::vector<std::string> *names) {
  return enumerate(handle, VLREG_QUERY_VALUE, &RegistryView::valueNames, names);
}

int vlREG_DeleteKey(const std::string &parentPath, const std::string &subKey, int) {
  auto parent = vltr::reg::splitKeyPath(parentPath);
  auto below = vltr::reg::splitKeyPath(subKey);
  if (!parent || !below || below->empty() ||
      parent->size() + below->size() > vltr::reg::kMaxKeyDepth)
    return VLREG_BAD_NAME;
  parent->insert(parent->end(), below->begin(), below->end() - 1);
  const std::string &name = below->back();
  vltr::reg::Change erase = [&](Key &root, bool &changed) {
    Key *key = vltr::reg::findKey(root, *parent);
    if (key == nullptr)
      return static_cast<int>(VLREG_NOT_FOUND);
    auto found = std::find_if(key->subKeys.begin(), key->subKeys.end(), [&](const Key &child) {
      return vltr::reg::namesEqual(child.name, name);
    });
    if (found == key->subKeys.end())
      return static_cast<int>(VLREG_NOT_FOUND);
    key->subKeys.erase(found);
    changed = true;
    return static_cast<int>(VLREG_OK);
  };
  // The key goes from the merged view: from both files.
  return vltr::reg::changeRegistry(erase, erase);
}

int vlREG_ConnectRemote(const std::string &computerName) {
  if (isLocalComputer(computerName))
    return VLREG_OK;
  return vltrConnectRemoteSession(computerName, VLTR_ROOT_KEY);
}

std::optional<std::string> vlREG_GetRemoteRoot() {
  std::string computer;
  if (!vltr::reg::sessionRemoteName(&computer))
    return std::nullopt;
  return "\\\\" + computer + "\\HKEY_LOCAL_MACHINE";
}

std::vector<std::string> vlREG_ReadStringList(const std::string &path, const std::string &prefix,
                                              std::size_t capacity) {
  std::vector<std::string> texts;
  auto components = vltr::reg::splitKeyPath(path);
  RegistryView view;
  if (!components || vltr::reg::loadRegistry(&view) != VLREG_OK)
    return texts;
  // One view for the whole list, so a writer cannot make it skip or repeat an entry.
  for (std::size_t number = 1;; ++number) {
    const Value *value = nullptr;
    if (view.findValue(*components, prefix + std::to_string(number), &value) != VLREG_OK)
      break;
    if (value->kind != ValueKind::Text) {
      reportWrongKind(view, *components, *value, ValueKind::Text, "vlREG_ReadStringList");
      break;
    }
    texts.push_back(cutText(value->text, capacity));
  }
  return texts;
}

void vlREG_ClearList(const std::string &path, const std::string &prefix) {
  auto components = vltr::reg::splitKeyPath(path);
  if (!components)
    return;
  vltr::reg::changeRegistry([&](Key &root, bool &changed) {
    for (std::size_t number = 1;; ++number) {
      if (eraseValue(root, *components, prefix + std::to_string(number)) != VLREG_OK)
        break;
      changed = true;
    }
    return static_cast<int>(VLREG_OK);
  });
}

std::string vlREG_FilePath() {
  return vltr::reg::registryFilePath();
}

int vlREG_ExportText(const std::string &path, std::string *text) {
  auto components = vltr::reg::splitKeyPath(path);
  if (!components)
    return VLREG_BAD_NAME;
  RegistryView view;
  int code = vltr::reg::loadRegistry(&view);
  if (code != VLREG_OK)
    return code;
  if (!view.hasKey(*components))
    return VLREG_NOT_FOUND;
  // An export that left out the state would be imported back as a reset.
  if (view.stateCode != VLREG_OK)
    return view.stateFailure();
  *text = vltr::reg::writeRegBranch(view.mergedBranch(*components), *components);
  return VLREG_OK;
}

int vlREG_ImportText(const std::string &text, std::string *error) {
  vltr::reg::ParseResult parsed = vltr::reg::parseRegText(text);
  if (!parsed.ok) {
    *error = "line " + std::to_string(parsed.errorLine) + ": " + parsed.error;
    return VLREG_BAD_IMPORT;
  }
  auto [configSections, stateSections] = splitSections(parsed.sections);
  auto applier = [](const std::vector<vltr::reg::Section> &sections) {
    return vltr::reg::Change([&sections](Key &root, bool &changed) {
      changed = vltr::reg::applySections(root, sections);
      return static_cast<int>(VLREG_OK);
    });
  };
  return vltr::reg::changeRegistry(applier(configSections), stateSections.empty()
                                                                ? vltr::reg::Change()
                                                                : applier(stateSections));
}

std::string vlREG_LastErrorText() {
  return vltr::reg::lastStoreError();
}
