/*
 * Answers the updater modules from the live settings and hands their changes to the preferences
 * writer. The first provider returns a shared object, the second plain structs whose memory it
 * keeps, and the third texts looked up by number. The first two record a preferred chain through
 * the same helper. The third needs a successful SetVersion before its values can be read or set,
 * and its setters report failure as false.
 */
#include "Actions/Install/ActionRunUpdatersProviders.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "Base/AutoUpdateType.h"
#include "Base/qxLog.h"
#include "Config/qxContent.h"

using qx::String;

namespace {

constexpr int kContent3Version = 1;

// The module's narrow name taken character by character, mapped from a part
// name to its chain and recorded as the chain to prefer at the next selection.
void PreferChainOfPart(const UpdateContext& context, const char* name) {
  String chain;
  // A null name gives an empty text. Going through unsigned char keeps bytes above 127 from being
  // sign-extended where char is signed: 0xE9 becomes 0x00E9, not 0xFFE9 or wider.
  for (const char* c = name; c && *c; ++c) chain.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  qx::utils::MapContentToChain(chain);
  context.Writer().PreferChain(chain);
}

}  // namespace

std::shared_ptr<CONTENT_TYPES> ActionRunUpdaters::ContentProvider::GetContent() {
  // A new object is built for each call and shared with the caller, so a later call doesn't change
  // a list already handed out.
  auto content = std::make_shared<CONTENT_TYPES>();
  const UpdaterChains chains = pvt_context.Live().Chains();
  for (const UpdaterChains::Chain& chain : chains.chains) {
    content->items.push_back({chain.name.ToUtf8(), chain.targetText, chain.win64});
  }
  content->defaultChain = chains.defaultChain.ToUtf8();
  return content;
}

void ActionRunUpdaters::ContentProvider::SetContent(const std::string& name) {
  PreferChainOfPart(pvt_context, name.c_str());
}

// The plain structs hold raw pointers into these vectors, so none of the vectors may reallocate
// once its addresses are taken.
struct ActionRunUpdaters::ContentProvider2::Record {
  CONTENT_TYPES_PLAIN plain{};
  std::vector<CONTENT_TYPE_PLAIN> items;
  std::vector<CONTENT_TYPE_PLAIN*> pointers;
  std::vector<std::string> texts;  // reserved up front: the records point into them
};

ActionRunUpdaters::ContentProvider2::ContentProvider2(const UpdateContext& context) : pvt_context(context) {}
ActionRunUpdaters::ContentProvider2::~ContentProvider2() = default;

CONTENT_TYPES_PLAIN* ActionRunUpdaters::ContentProvider2::GetContent() {
  auto record = std::make_unique<Record>();
  const UpdaterChains chains = pvt_context.Live().Chains();
  // One text per chain and two more for the default and selected parts: 3 chains need 5 places.
  // Growing past that would move the strings and break the pointers already stored.
  record->texts.reserve(chains.chains.size() + 2);
  record->items.reserve(chains.chains.size());
  for (const UpdaterChains::Chain& chain : chains.chains) {
    record->texts.push_back(chain.name.ToUtf8());
    record->items.push_back({record->texts.back().data(), chain.targetOfSavedAppType, chain.win64});
  }
  record->texts.push_back(chains.defaultPart.ToUtf8());
  record->plain.defaultPart = record->texts.back().data();
  record->texts.push_back(chains.selectedPart.ToUtf8());
  record->plain.selectedPart = record->texts.back().data();
  // The addresses are taken only now that the item list is complete.
  for (CONTENT_TYPE_PLAIN& item : record->items) record->pointers.push_back(&item);
  record->plain.count = static_cast<int>(record->items.size());
  record->plain.items = record->pointers.empty() ? nullptr : record->pointers.data();
  // This drops the record of the previous call, so pointers from an earlier GetContent end here.
  // Moving the owner doesn't move the record, so the addresses inside it stay valid.
  pvt_content = std::move(record);
  return &pvt_content->plain;
}

void ActionRunUpdaters::ContentProvider2::SetContent(const char* name) { PreferChainOfPart(pvt_context, name); }

bool ActionRunUpdaters::ContentProvider3::SetVersion(int version) {
  // Stored even when refused, so that later warnings name the version the module asked for. A
  // refusal leaves the tables as they were.
  pvt_version = version;
  if (version != kContent3Version) {
    Log(LOG_WARNING, String::Format(L"Updater requested not supported content3 version:%d", version));
    return false;
  }
  // Getter and setter numbers are separate: getter 1 tells whether the chain target is "hd", while
  // setter 1 changes the auto-update type.
  pvt_getters.assign(4, {});
  pvt_values.assign(4, {});
  const UpdateContext& context = pvt_context;
  // The getters refer to the provider's context and read the live settings at each call, whereas
  // the setters below hold their own copy of the writer.
  pvt_getters[0] = [&context] { return context.Live().CurrentPart(); };
  pvt_getters[1] = [&context] { return String(context.Live().ChainTarget() == L"hd" ? L"1" : L"0"); };
  pvt_getters[2] = [&context] { return String::Format(L"%d", context.Live().AutoUpdateType()); };
  pvt_getters[3] = [&context] { return String::Format(L"%d", context.Live().AutoUpdate()); };
  pvt_setters.assign(2, {});
  const PreferencesWriter writer = context.Writer();
  pvt_setters[0] = [writer](const String& target) { return ActionRunUpdaters::SetDesiredChain(writer, target); };
  pvt_setters[1] = [writer](const String& text) { return ActionRunUpdaters::SetAutoUpdate(writer, text); };
  return true;
}

const wchar_t* ActionRunUpdaters::ContentProvider3::GetValue(unsigned id) {
  // Before a successful SetVersion the table is empty, so every id ends here with null.
  if (id >= pvt_getters.size() || !pvt_getters[id]) {
    Log(LOG_WARNING, String::Format(L"Updater requested not registered content3 getter function. version:%d; id:%d",
                                    pvt_version, id));
    return nullptr;
  }
  // The text is kept in the slot of its id so that the returned pointer outlives the call. It
  // holds until the same id is read again or SetVersion resets the slots.
  pvt_values[id] = pvt_getters[id]();
  return pvt_values[id].c_str();
}

bool ActionRunUpdaters::ContentProvider3::SetValue(unsigned id, const wchar_t* value) {
  if (id >= pvt_setters.size() || !pvt_setters[id]) {
    Log(LOG_WARNING, String::Format(L"Updater requested not registered content3 setter function. version:%d; id:%d",
                                    pvt_version, id));
    return false;
  }
  return pvt_setters[id](String(value));
}

bool ActionRunUpdaters::SetDesiredChain(const PreferencesWriter& writer, const String& target) {
  // Declared outside the try block so that the handlers can name the chain in their messages.
  String chain;
  try {
    const bool known = writer.PreferChainOfTarget(target, chain);
    if (!known) {
      Log(LOG_ERROR,
          String::Format(L"Failed setting desired chain %s; what: No chain with target %s", chain, target));
      return false;
    }
    return true;
  } catch (const qx::Exception& e) {
    Log(LOG_ERROR, String::Format(L"Failed setting desired chain %s; what: %s; msg: %s", chain, e.GetName(),
                                  e.GetDetail()));
  } catch (...) {
    Log(LOG_ERROR, String::Format(L"Failed setting desired chain %s; what: Unknown error", chain));
  }
  return false;
}

bool ActionRunUpdaters::SetAutoUpdate(const PreferencesWriter& writer, const String& text) {
  std::int32_t value = 0;
  try {
    std::size_t used = 0;
    value = std::stoi(text, &used);
    // stoi stops at the first character that isn't part of the number: "2x" uses 1 of 2 characters
    // and is refused. Empty text or a number too large for int throws and also gives false.
    if (used != text.size()) return false;
  } catch (...) {
    return false;
  }
  if (value < qx::utils::AUTO_UPDATE_DEFAULT_DISABLED || value > qx::utils::AUTO_UPDATE_CHECK) return false;
  String stored;
  try {
    // A failed save puts the preferences back as they were.
    stored = writer.SetAutoUpdateType(value);
  } catch (...) {
    return false;
  }
  Log(LOG_INFO, (L"Auto update state change to: " + stored + L". Updater sync will be performed after restart").c_str());
  return true;
}
