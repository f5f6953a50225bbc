#include "ui/webengine/web_engine_guard.h"

#include <webkit2/webkit2.h>

#include <string>

namespace {

void refuseDownload(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    auto* log = reinterpret_cast<void (*)(const std::string&)>(data);
    if (log)
        log(std::string("Web page: download of ") + (request ? webkit_uri_request_get_uri(request) : "?") + " refused");
    webkit_download_cancel(download);
}

// Runs after the toolkit's own handler, which leaves responses to the engine: an attachment or a type
// the engine cannot show would otherwise become a download.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

bool PL_WebEngine_Harden(void* nativeBackend, void (*log)(const std::string& line)) {
    if (!nativeBackend || !WEBKIT_IS_WEB_VIEW(nativeBackend)) return false;
    WebKitWebView* view = WEBKIT_WEB_VIEW(nativeBackend);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
    // The context may serve several views: one refusal handler each.
    WebKitWebContext* context = webkit_web_view_get_context(view);
    if (!g_object_get_data(G_OBJECT(context), "swarmfix-downloads-refused")) {
        g_signal_connect(context, "download-started", G_CALLBACK(refuseDownload), reinterpret_cast<gpointer>(log));
        g_object_set_data(G_OBJECT(context), "swarmfix-downloads-refused", GINT_TO_POINTER(1));
    }
    return true;
}
