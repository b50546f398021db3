// The PAM logon; see pam_logon.h. The conversation answers every hidden
// prompt with the password and every visible one with the user name, so it
// works with the usual modules without knowing their prompts.
#include "system/pam_logon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <security/pam_appl.h>
#include <utility>

namespace vltr::accounts {

namespace {

struct ConversationData {
  const std::string *user;
  const std::string *password;
};

// Copies text into memory PAM may free.
char *pamCopy(const std::string &text) {
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy != nullptr)
    std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Answers PAM's prompts; messages and errors are not shown anywhere.
int converse(int count, const pam_message **messages, pam_response **responses, void *appdata) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG)
    return PAM_CONV_ERR;
  auto *data = static_cast<ConversationData *>(appdata);
  auto *answers = static_cast<pam_response *>(
      std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (answers == nullptr)
    return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const std::string *answer = nullptr;
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
      answer = data->password;
    else if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
      answer = data->user;
    if (answer == nullptr)
      continue;
    answers[i].resp = pamCopy(*answer);
    if (answers[i].resp == nullptr) {
      for (int j = 0; j < i; ++j)
        std::free(answers[j].resp);
      std::free(answers);
      return PAM_BUF_ERR;
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

// The environment the session's modules set, taken out of PAM's list.
std::vector<std::string> takeEnvironment(pam_handle_t *handle) {
  std::vector<std::string> environment;
  char **list = pam_getenvlist(handle);
  if (list == nullptr)
    return environment;
  for (char **entry = list; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
    std::free(*entry);
  }
  std::free(list);
  return environment;
}

} // namespace

PamLogon::PamLogon(PamLogon &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      sessionOpen_(std::exchange(other.sessionOpen_, false)), lastStatus_(other.lastStatus_),
      account_(std::move(other.account_)), environment_(std::move(other.environment_)) {}

PamLogon &PamLogon::operator=(PamLogon &&other) noexcept {
  if (this != &other) {
    end();
    handle_ = std::exchange(other.handle_, nullptr);
    sessionOpen_ = std::exchange(other.sessionOpen_, false);
    lastStatus_ = other.lastStatus_;
    account_ = std::move(other.account_);
    environment_ = std::move(other.environment_);
  }
  return *this;
}

PamLogon::~PamLogon() {
  end();
}

// Closes an open session and ends the transaction.
void PamLogon::end() {
  if (handle_ == nullptr)
    return;
  CloseSession();
  pam_end(handle_, lastStatus_);
  handle_ = nullptr;
}

int PamLogon::Authenticate(const std::string &user, const std::string &password) {
  end();
  std::optional<Account> account = FindAccount(user);
  // The conversation data lives only for this call: modules that keep the
  // password (for the session) keep their own copy as PAM_AUTHTOK.
  ConversationData data{&user, &password};
  const pam_conv conversation{converse, &data};
  const char *directory = std::getenv("VLTR_PAM_DIR");
  int status =
      directory != nullptr && *directory != '\0'
          ? pam_start_confdir(kPamServiceName, user.c_str(), &conversation, directory, &handle_)
          : pam_start(kPamServiceName, user.c_str(), &conversation, &handle_);
  if (status != PAM_SUCCESS) {
    handle_ = nullptr;
    return status;
  }
  status = pam_authenticate(handle_, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (status == PAM_SUCCESS)
    status = pam_acct_mgmt(handle_, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // A module that authenticates a name the password database does not know
  // gives no account to run as.
  if (status == PAM_SUCCESS && !account)
    status = PAM_USER_UNKNOWN;
  // The conversation's data is gone after this call: no module may call it later.
  static const pam_conv kSilent{
      [](int, const pam_message **, pam_response **, void *) { return PAM_CONV_ERR; }, nullptr};
  pam_set_item(handle_, PAM_CONV, &kSilent);
  lastStatus_ = status;
  if (status != PAM_SUCCESS) {
    pam_end(handle_, status);
    handle_ = nullptr;
    return status;
  }
  account_ = std::move(*account);
  return PAM_SUCCESS;
}

int PamLogon::OpenSession() {
  if (handle_ == nullptr)
    return PAM_SYSTEM_ERR;
  if (sessionOpen_)
    return PAM_SUCCESS;
  int status = pam_setcred(handle_, PAM_ESTABLISH_CRED | PAM_SILENT);
  if (status == PAM_SUCCESS) {
    status = pam_open_session(handle_, PAM_SILENT);
    if (status != PAM_SUCCESS)
      pam_setcred(handle_, PAM_DELETE_CRED | PAM_SILENT);
  }
  lastStatus_ = status;
  if (status != PAM_SUCCESS)
    return status;
  sessionOpen_ = true;
  environment_ = takeEnvironment(handle_);
  return PAM_SUCCESS;
}

int PamLogon::CloseSession() {
  if (handle_ == nullptr || !sessionOpen_)
    return PAM_SUCCESS;
  sessionOpen_ = false;
  environment_.clear();
  int status = pam_close_session(handle_, PAM_SILENT);
  int credentials = pam_setcred(handle_, PAM_DELETE_CRED | PAM_SILENT);
  lastStatus_ = status != PAM_SUCCESS ? status : credentials;
  return lastStatus_;
}

std::string PamLogon::ErrorText(int code) const {
  const char *text = pam_strerror(handle_, code);
  return text != nullptr ? text : "PAM error " + std::to_string(code);
}

} // namespace vltr::accounts
