// The application process of the real program: the main loop, the main
// window with its web view, and the requests the page's side sends over.
#include "platform/Platform.h"
#include "platform/gtk/GtkDesktop.h"
#include "platform/gtk/GtkMainWindow.h"

#include "Common.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// How long a press of the window's close button waits for the page's side
// to answer (it asks the user, or shuts down) before the program asks the
// user itself: the page may be waiting for a camera that does not answer.
constexpr guint kCloseGraceMs = 3000;

// A press of the close button whose answer from the page's side is awaited.
bool g_closeAwaited = false;
// The timer after which the program asks itself; 0 when none runs.
guint g_closeGrace = 0;
// The program's own question while it shows, else null.
GtkWidget* g_closeDialog = nullptr;

enum CloseChoice { kKeepWaiting = 1, kCloseAnyway = 2 };

constexpr char kCloseDialogTitle[] = "Close the Camera Wizard?";

// The one page the view shows: the wizard's own file (any query or fragment).
std::string g_pageUri;

// The folder of the executable, with its trailing "/".
std::string ProgramFolder()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

[[noreturn]] void EndProgram()
{
    StoreClipboard();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}

// The file address of path, or "" (said on a diagnostic line).
std::string FileUri(const char* path)
{
    g_autoptr(GError) error = nullptr;
    g_autofree char* uri = g_filename_to_uri(path, nullptr, &error);
    if (!uri) {
        DiagPrint(kDiagErr, "[CameraWizard] cannot load %s: %s\n", path, error->message);
        return "";
    }
    return uri;
}

void LoadFile(WebKitWebView* view, const char* path)
{
    std::string uri = FileUri(path);
    if (!uri.empty())
        webkit_web_view_load_uri(view, uri.c_str());
}

// The message's parameters if they have the type, else null.
GVariant* Parameters(WebKitUserMessage* message, const char* type)
{
    GVariant* p = webkit_user_message_get_parameters(message);
    return p && g_variant_is_of_type(p, G_VARIANT_TYPE(type)) ? p : nullptr;
}

const char* StringParameter(WebKitUserMessage* message)
{
    GVariant* p = Parameters(message, "s");
    return p ? g_variant_get_string(p, nullptr) : nullptr;
}

// What the page's side asks of the application.
gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data)
{
    auto* window = static_cast<GtkMainWindow*>(data);
    const char* name = webkit_user_message_get_name(message);
    if (std::strcmp(name, "Terminate") == 0)
        EndProgram();
    if (std::strcmp(name, "SetWebViewSize") == 0) {
        if (GVariant* p = Parameters(message, "(ii)")) {
            gint32 width = 0, height = 0;
            g_variant_get(p, "(ii)", &width, &height);
            window->SetWebViewSize(width, height);
        }
        return TRUE;
    }
    if (std::strcmp(name, "DrawImage") == 0) {
        if (GVariant* p = Parameters(message, "(iiiiay)")) {
            gint32 x = 0, y = 0, width = 0, height = 0;
            g_autoptr(GVariant) pixels = nullptr;
            g_variant_get(p, "(iiii@ay)", &x, &y, &width, &height, &pixels);
            gsize bytes = 0;
            const void* data = g_variant_get_fixed_array(pixels, &bytes, 1);
            window->ShowPicture(x, y, width, height, static_cast<const guint8*>(data), bytes);
        }
        return TRUE;
    }
    if (std::strcmp(name, "ClearImage") == 0) {
        window->ClearPicture();
        return TRUE;
    }
    if (std::strcmp(name, "SetIcon") == 0) {
        if (GVariant* p = Parameters(message, "(ss)")) {
            const char* file = nullptr;
            const char* icon = nullptr;
            g_variant_get(p, "(&s&s)", &file, &icon);
            SetCustomIcon(file, icon);
        }
        return TRUE;
    }
    const char* text = StringParameter(message);
    if (!text)
        return FALSE;
    if (std::strcmp(name, "LoadFile") == 0)
        LoadFile(window->webView(), text);
    else if (std::strcmp(name, "OpenURL") == 0)
        OpenWithDefaultHandler(text);
    else if (std::strcmp(name, "OpenFile") == 0)
        OpenFileWithDefaultHandler(text);
    else if (std::strcmp(name, "Pasteboard") == 0)
        SetClipboardText(text);
    else
        return FALSE;
    return TRUE;
}

void DismissCloseDialog()
{
    if (g_closeDialog)
        gtk_widget_destroy(g_closeDialog);
    g_closeDialog = nullptr;
}

void OnCloseDialogResponse(GtkDialog*, gint response, gpointer)
{
    DismissCloseDialog();
    if (response == kCloseAnyway) {
        DiagPrint(kDiagErr, "[CameraWizard] closed without the page's answer, as the user chose\n");
        EndProgram();
    }
    // Keep waiting (or the question closed): the page's answer, when it
    // comes, closes the program or asks the page's own question.
}

// The page's side cannot answer: the program says what may be lost and
// lets the user choose.
void AskInsteadOfThePage(GtkWindow* window)
{
    if (g_closeDialog) {
        gtk_window_present(GTK_WINDOW(g_closeDialog));
        return;
    }
    DiagPrint(kDiagErr,
              "[CameraWizard] the page did not answer the close button in time; asking\n");
    GtkWidget* dialog = gtk_message_dialog_new(
        window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "The wizard is waiting for the camera to answer");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        "It cannot answer the close button until the camera answers or the wizard gives up on "
        "it, which takes up to about 40 seconds. Closing now can lose settings that were sent "
        "to the camera but not saved, changes typed but not applied, and a change being sent."
        "\n\nKeep waiting, and the wizard asks its own question about closing once it can, or "
        "closes when nothing would be lost.");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Keep waiting", kKeepWaiting, "_Close anyway",
                           kCloseAnyway, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kKeepWaiting);
    gtk_window_set_title(GTK_WINDOW(dialog), kCloseDialogTitle);
    g_signal_connect(dialog, "response", G_CALLBACK(OnCloseDialogResponse), nullptr);
    g_closeDialog = dialog;
    gtk_widget_show_all(dialog);
}

gboolean CloseGraceOver(gpointer window)
{
    g_closeGrace = 0;
    AskInsteadOfThePage(GTK_WINDOW(window));
    return G_SOURCE_REMOVE;
}

// The page's side asks the user (the program keeps running, and the next
// press asks again) or shuts down, which ends the program with its own
// message. Either way the program's own question, if it came up meanwhile,
// has had its time.
void OnCloseAnswer(GObject* view, GAsyncResult* result, gpointer)
{
    WebKitUserMessage* reply =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (!reply)
        return;
    g_object_unref(reply);
    g_closeAwaited = false;
    if (g_closeGrace)
        g_source_remove(g_closeGrace);
    g_closeGrace = 0;
    DismissCloseDialog();
}

gboolean OnDeleteEvent(GtkWidget* window, GdkEvent*, gpointer view)
{
    if (g_closeAwaited) {
        // The answer to an earlier press is still awaited: once the grace is
        // over, the program's question comes (back) at once.
        if (!g_closeGrace)
            AskInsteadOfThePage(GTK_WINDOW(window));
        return TRUE;
    }
    g_closeAwaited = true;
    webkit_web_view_send_message_to_page(WEBKIT_WEB_VIEW(view),
                                         webkit_user_message_new("windowShouldClose", nullptr),
                                         nullptr, OnCloseAnswer, nullptr);
    g_closeGrace = g_timeout_add(kCloseGraceMs, CloseGraceOver, window);
    return TRUE;
}

void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer)
{
    if (g_closeAwaited)
        EndProgram();
    DiagPrint(kDiagErr, "[CameraWizard] the page's process ended (reason %d)\n",
              static_cast<int>(reason));
}

// The view stays on the wizard's page: a link, a new location, a dropped
// file or link, a redirect or a new window goes nowhere, so no other page
// ever sees FinderObj. Web addresses open only through OpenBrowser_.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string page = uri ? uri : "";
    page = page.substr(0, page.find_first_of("?#"));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && page == g_pageUri)
        return FALSE;
    DiagPrint(kDiagErr, "[CameraWizard] refused to load %s: the window shows only the wizard\n",
              uri ? uri : "(no address)");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer)
{
    return TRUE; // the wizard has no context menu
}

} // namespace

int ApplicationMain(int argc, char** argv, ApplicationDelegate* delegate)
{
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        DiagPrint(
            kDiagErr,
            "[CameraWizard] cannot open a display (DISPLAY=%s): the wizard is a window and needs a "
            "graphical desktop\n",
            display && *display ? display : "not set");
        return 1;
    }
    const std::string folder = ProgramFolder();

    WebKitWebContext* context = webkit_web_context_new();
    // Before any web process exists: the bridge needs the network.
    webkit_web_context_set_sandbox_enabled(context, FALSE);
    webkit_web_context_set_web_extensions_directory(context, (folder + "webext").c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(folder.c_str()));

    GtkMainWindow window(context);
    WebKitWebView* view = window.webView();
    g_signal_connect(view, "user-message-received", G_CALLBACK(OnUserMessage), &window);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    g_signal_connect(window.widget(), "delete-event", G_CALLBACK(OnDeleteEvent), view);

    delegate->setWindow(&window);
    const std::string page = folder + "MacHtml/index.html";
    g_pageUri = FileUri(page.c_str());
    LoadFile(view, page.c_str());
    window.Show();
    delegate->applicationDidFinishLaunching();

    gtk_main();
    delegate->setWindow(nullptr);
    return 0;
}

} // namespace platform
