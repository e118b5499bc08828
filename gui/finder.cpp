// The system finder: an EPSG code or words typed into a search entry are
// looked up by vorenza-resolve (the one program that reads PROJ's database)
// in a process of its own, so the window never waits; choosing a match
// resolves it as -s does and sets the lists and the panel to it.
#include <string>
#include <vector>

#include "driver/driver.h"
#include "gui/gui.h"
#include "tools/programs/transform_parse.h"

namespace {

// One row of the search's answer, filled by found() from a line of the resolver's output.
// show_matches(), entry_key() and finder_choose() test verdict for exactly "ok"; other values are
// taken as "refused: WHY", of which the user is shown the part after the colon and space.
struct Match {
    std::string code, name, verdict;  // verdict "ok" or "refused: WHY"
    bool geographic = false;
};

// The state of the one question that may be current. ask() starts it, and it ends in answered(),
// in too_long() or by being replaced. process, cancel and time_limit belong to the current
// question alone: null or 0 means there is none to release.
struct Finder {
    std::string resolver;
    GSubprocess* process = nullptr;
    GCancellable* cancel = nullptr;
    guint time_limit = 0;
    unsigned generation = 0;  // answers of an earlier question are dropped
    bool resolving = false;   // the question is a chosen match's system
    std::string asked;
    // Index i here is row i of the list widget, so rows and matches must be rebuilt together, as
    // show_matches() does. A chosen match's lookup leaves them alone, so another row can still be
    // chosen afterwards.
    std::vector<Match> matches;
    int time_limit_ms = kFinderTimeLimit;
    int in_flight = 0;  // questions whose answers (or cancellations) are still to come
} finder;

// The label is narrow and cuts long text short, so the tooltip carries the whole line. Empty text
// passes null, which takes the tooltip away.
void set_status(const std::string& text) {
    gtk_label_set_text(GTK_LABEL(gui_widgets().finder_status), text.c_str());
    gtk_widget_set_tooltip_text(gui_widgets().finder_status, text.empty() ? nullptr : text.c_str());
}

// Ends the current question, if there is one, and leaves all three fields empty, so calling it
// twice is harmless. Its answered() still runs later from the event loop; callers therefore also
// move finder.generation on, or that late call would be taken for the current answer.
void stop_process() {
    if (finder.time_limit) g_source_remove(finder.time_limit);
    finder.time_limit = 0;
    if (finder.cancel) {
        g_cancellable_cancel(finder.cancel);
        g_object_unref(finder.cancel);
        finder.cancel = nullptr;
    }
    if (finder.process) {
        g_subprocess_force_exit(finder.process);
        g_object_unref(finder.process);
        finder.process = nullptr;
    }
}

// Keeps empty pieces and returns at least one, so front() on the result is valid even for empty
// output: "" gives {""}, and "a\n" gives {"a", ""}.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(by, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

void clear_list() {
    GtkWidget* list = gui_widgets().finder_list;
    // The returned list is a copy, so destroying rows while walking it is fine; only the list
    // itself is freed here, the rows being the container's.
    GList* rows = gtk_container_get_children(GTK_CONTAINER(list));
    for (GList* r = rows; r; r = r->next) gtk_widget_destroy(GTK_WIDGET(r->data));
    g_list_free(rows);
}

void show_matches() {
    const GuiWidgets& w = gui_widgets();
    clear_list();
    for (const Match& m : finder.matches) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_container_set_border_width(GTK_CONTAINER(box), 6);
        GtkWidget* title = gtk_label_new(nullptr);
        // Names go into markup, so they are escaped: a plain "&" or "<" in one would otherwise
        // break the label.
        gchar* markup = g_markup_printf_escaped("<b>%s</b>  %s", m.code.c_str(), m.name.c_str());
        gtk_label_set_markup(GTK_LABEL(title), markup);
        g_free(markup);
        gtk_label_set_xalign(GTK_LABEL(title), 0.0f);
        gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
        const bool usable = m.verdict == "ok";
        if (!usable) {
            // The reason starts two characters past the colon: in "refused: no grid" the colon is
            // at 7, so the text from 9 on, "no grid", is shown.
            GtkWidget* why = gtk_label_new(("Not computed: " + m.verdict.substr(m.verdict.find(':') + 2)).c_str());
            gtk_label_set_xalign(GTK_LABEL(why), 0.0f);
            gtk_label_set_line_wrap(GTK_LABEL(why), TRUE);
            gtk_label_set_max_width_chars(GTK_LABEL(why), 60);
            gtk_style_context_add_class(gtk_widget_get_style_context(why), "dim-label");
            gtk_box_pack_start(GTK_BOX(box), why, FALSE, FALSE, 0);
        }
        GtkWidget* row = gtk_list_box_row_new();
        gtk_container_add(GTK_CONTAINER(row), box);
        // A refused system stays visible with its reason but cannot be clicked.
        gtk_widget_set_sensitive(row, usable);
        gtk_list_box_insert(GTK_LIST_BOX(w.finder_list), row, -1);
    }
    gtk_widget_show_all(w.finder_list);
    // The popover hangs from the entry, so it opens only while the entry is on screen; with no
    // matches it is closed.
    if (!finder.matches.empty() && gtk_widget_get_mapped(w.finder_entry))
        gtk_popover_popup(GTK_POPOVER(w.finder_popover));
    else
        gtk_popover_popdown(GTK_POPOVER(w.finder_popover));
}

void answered(GObject* source, GAsyncResult* result, gpointer data);

gboolean too_long(gpointer) {
    // Returning G_SOURCE_REMOVE already removes this timer, so its id is forgotten first and
    // stop_process() does not remove it a second time.
    finder.time_limit = 0;
    // Read before the question is ended, to word the message for what was being waited for.
    const bool resolving = finder.resolving;
    stop_process();
    ++finder.generation;
    set_status(resolving ? "Looking up the system took too long; try again."
                         : "The search took too long; try fewer or other words.");
    return G_SOURCE_REMOVE;
}

// Asks the resolver: the matches of a query, or a chosen match's system.
void ask(const std::vector<std::string>& args, bool resolving) {
    stop_process();
    // The number is taken even if the start fails below, so an answer to the question just stopped
    // is dropped in that case too.
    const unsigned generation = ++finder.generation;
    finder.resolving = resolving;
    if (finder.resolver.empty()) finder.resolver = companion_program("vorenza-resolve");
    if (finder.resolver.empty()) {
        set_status("Finding systems needs the program vorenza-resolve, which is not installed.");
        return;
    }
    // argv only borrows the strings' buffers, so args and finder.resolver must stay as they are
    // until the process is started. No shell is involved: "utm 16 north" arrives as one argument,
    // spaces included.
    std::vector<const gchar*> argv{finder.resolver.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* err = nullptr;
    finder.process = g_subprocess_newv(argv.data(),
                                       GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                       &err);
    if (!finder.process) {
        set_status(std::string("vorenza-resolve could not be started: ") + (err ? err->message : ""));
        if (err) g_error_free(err);
        return;
    }
    finder.cancel = g_cancellable_new();
    set_status(resolving ? "Looking up " + args.back() + "…" : "Searching…");
    // Counted only once the process runs, since from here answered() is called exactly once,
    // whether by an answer, an error or a cancellation.
    ++finder.in_flight;
    // The question's number travels in the data pointer, for answered() to compare. The pending
    // call holds its own reference to the process, so stop_process() may drop ours before the
    // answer comes.
    g_subprocess_communicate_utf8_async(finder.process, nullptr, finder.cancel, answered,
                                        GUINT_TO_POINTER(generation));
    finder.time_limit = g_timeout_add(static_cast<guint>(finder.time_limit_ms), too_long, nullptr);
}

// Takes the answer to a search. On failure the first output line is the message, and the list,
// already emptied, is shown so that the old matches go and the popover closes.
void found(const std::string& out, int status) {
    finder.matches.clear();
    if (status != 0) {
        set_status(split(out, '\n').front());
        show_matches();
        return;
    }
    for (const std::string& line : split(out, '\n')) {
        const std::vector<std::string> f = split(line, '\t');
        // A match has exactly four fields: code, name, kind, verdict. The empty piece after the
        // last newline has one field and is dropped here.
        if (f.size() != 4) continue;
        // Match holds the verdict before the kind, hence f[3] before f[2].
        finder.matches.push_back({f[0], f[1], f[3], f[2] == "geographic"});
    }
    size_t usable = 0;
    // Adds 1 for each "ok": three matches with one refused read "3 systems found, 2 the program
    // computes; choose one."
    for (const Match& m : finder.matches) usable += m.verdict == "ok";
    if (finder.matches.empty())
        set_status("No system matches \"" + finder.asked + "\".");
    else
        set_status(std::to_string(finder.matches.size()) + (finder.matches.size() == 1 ? " system" : " systems") +
                   " found, " + std::to_string(usable) + " the program computes; choose one.");
    show_matches();
}

// Takes the answer for a chosen match: the first line is the system in the form parse_system()
// reads, the second the name shown to the user. On failure the first line is the message.
void resolved(const std::string& out, int status) {
    const std::vector<std::string> lines = split(out, '\n');
    if (status != 0) {
        set_status(lines.front());
        return;
    }
    transform::System s;
    if (lines.size() < 2 || !transform::parse_system(lines[0].c_str(), &s)) {
        set_status("vorenza-resolve gave no system it can be read from.");
        return;
    }
    std::string why;
    if (!panel_show_system(s.code, s.zone, s.unit, s.datum, s.parm, &why)) {
        set_status(lines[1] + " cannot be set here: " + why + ".");
        return;
    }
    set_status(lines[1] + " is set below.");
}

void answered(GObject* source, GAsyncResult* result, gpointer data) {
    // Comes before the early return, so that dropped and cancelled questions are counted off too;
    // otherwise finder_busy() would stay true.
    --finder.in_flight;
    gchar* out = nullptr;
    GError* err = nullptr;
    // Called for outdated questions as well, since it collects the result and the error that are
    // freed below. Output that is not valid UTF-8 also counts as a failure.
    const bool ok = g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, &err);
    const bool current = GPOINTER_TO_UINT(data) == finder.generation;
    // Stays -1 when the process was ended by a signal, so its output is handled as a failure's.
    int status = -1;
    if (ok && g_subprocess_get_if_exited(G_SUBPROCESS(source)))
        status = g_subprocess_get_exit_status(G_SUBPROCESS(source));
    const std::string text = out ? out : "";
    g_free(out);
    if (err) g_error_free(err);
    if (!current) return;  // a later question, or the window going
    // Past the check above, these fields are this question's own; for an outdated answer they
    // could be a newer question's. The process has finished, so references are dropped without
    // cancelling or killing.
    if (finder.time_limit) g_source_remove(finder.time_limit);
    finder.time_limit = 0;
    if (finder.cancel) g_object_unref(finder.cancel);
    finder.cancel = nullptr;
    if (finder.process) g_object_unref(finder.process);
    finder.process = nullptr;
    if (!ok) {
        set_status("vorenza-resolve did not answer.");
        return;
    }
    if (finder.resolving) resolved(text, status);
    else found(text, status);
}

void search_changed(GtkSearchEntry*, gpointer) { finder_search_now(); }

void row_activated(GtkListBox*, GtkListBoxRow* row, gpointer) {
    finder_choose(gtk_list_box_row_get_index(row));
}

// Down goes to the matches, Enter takes the first the program computes.
gboolean entry_key(GtkWidget*, GdkEventKey* event, gpointer) {
    const GuiWidgets& w = gui_widgets();
    if (event->keyval == GDK_KEY_Down && !finder.matches.empty()) {
        gtk_popover_popup(GTK_POPOVER(w.finder_popover));
        if (GtkListBoxRow* first = gtk_list_box_get_row_at_index(GTK_LIST_BOX(w.finder_list), 0))
            gtk_widget_grab_focus(GTK_WIDGET(first));
        return TRUE;
    }
    if ((event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) && !finder.matches.empty()) {
        // Refused matches are passed over: with verdicts refused, ok, ok, Enter chooses index 1.
        // If none is "ok", the key goes on to the entry's own handling.
        for (size_t i = 0; i < finder.matches.size(); ++i)
            if (finder.matches[i].verdict == "ok") {
                finder_choose(static_cast<int>(i));
                return TRUE;
            }
    }
    return FALSE;
}

// Moving the number on makes a late answered() return before it touches the status label or list,
// which may be gone by then.
void finder_destroyed(GtkWidget*, gpointer) {
    stop_process();
    ++finder.generation;
}

}  // namespace

GtkWidget* finder_new() {
    GuiWidgets& w = gui_widgets();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    w.finder_entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(w.finder_entry), "EPSG code or words, as utm 16 north");
    gtk_widget_set_tooltip_text(w.finder_entry,
                                "An EPSG code (32616, EPSG:32616) or words of a system's name "
                                "(alaska albers, california zone 6 feet); choosing a match sets "
                                "the projection, zone, parameters, datum and units below");
    atk_object_set_name(gtk_widget_get_accessible(w.finder_entry), "Find a system");
    gtk_widget_set_hexpand(w.finder_entry, TRUE);
    GtkWidget* label = gtk_label_new_with_mnemonic("F_ind");
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), w.finder_entry);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), w.finder_entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    w.finder_status = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(w.finder_status), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(w.finder_status), PANGO_ELLIPSIZE_END);
    // The fixed width together with the ellipsis keeps a long message from widening the window.
    gtk_label_set_width_chars(GTK_LABEL(w.finder_status), 20);
    gtk_label_set_max_width_chars(GTK_LABEL(w.finder_status), 20);
    gtk_style_context_add_class(gtk_widget_get_style_context(w.finder_status), "dim-label");
    gtk_box_pack_start(GTK_BOX(box), w.finder_status, FALSE, FALSE, 0);

    // The matches stand over the window, so the panel below never moves.
    w.finder_list = gtk_list_box_new();
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(w.finder_list), TRUE);
    atk_object_set_name(gtk_widget_get_accessible(w.finder_list), "Systems found");
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    // Without sideways scrolling the list takes the width its rows need; its height follows the
    // rows between 60 and 320 pixels, and beyond that it scrolls.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroll), 60);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), 320);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scroll), 420);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_container_add(GTK_CONTAINER(scroll), w.finder_list);
    w.finder_popover = gtk_popover_new(w.finder_entry);
    // A modal popover would grab the input; this one leaves the keyboard with the entry, so typing
    // goes on while matches show.
    gtk_popover_set_modal(GTK_POPOVER(w.finder_popover), FALSE);
    gtk_popover_set_position(GTK_POPOVER(w.finder_popover), GTK_POS_BOTTOM);
    gtk_container_add(GTK_CONTAINER(w.finder_popover), scroll);
    // Shows the contents only; the popover itself stays hidden until it is popped up.
    gtk_widget_show_all(scroll);

    // GTK sends this signal after a short pause in typing, not at each key, so a quickly typed
    // word starts one process rather than one per letter.
    g_signal_connect(w.finder_entry, "search-changed", G_CALLBACK(search_changed), nullptr);
    g_signal_connect(w.finder_entry, "key-press-event", G_CALLBACK(entry_key), nullptr);
    g_signal_connect(w.finder_list, "row-activated", G_CALLBACK(row_activated), nullptr);
    g_signal_connect(w.finder_entry, "destroy", G_CALLBACK(finder_destroyed), nullptr);
    return box;
}

// An empty name makes the next ask() look for the companion program again.
void finder_set_resolver(const std::string& program) { finder.resolver = program; }
// Holds from the next question on; a timer already running keeps its limit.
void finder_set_time_limit(int ms) { finder.time_limit_ms = ms; }

void finder_search_now() {
    const std::string text = gtk_entry_get_text(GTK_ENTRY(gui_widgets().finder_entry));
    finder.asked = text;
    // Blank text asks nothing: the running question is ended and its number outdated, so a late
    // answer cannot refill the list just emptied.
    if (text.find_first_not_of(" \t") == std::string::npos) {
        stop_process();
        ++finder.generation;
        finder.matches.clear();
        show_matches();
        set_status("");
        return;
    }
    ask({"--search", text}, false);
}

// Counts replaced questions too: after two quick searches it is true until both calls of
// answered() have come, and after a timeout until the cancelled one has.
bool finder_busy() { return finder.in_flight > 0; }

std::vector<std::string> finder_rows() {
    std::vector<std::string> rows;
    for (const Match& m : finder.matches) rows.push_back(m.code + " " + m.name);
    return rows;
}

void finder_choose(int i) {
    // GTK gives -1 for a row that is in no list, and that is ignored here as well.
    if (i < 0 || i >= static_cast<int>(finder.matches.size())) return;
    const Match m = finder.matches[static_cast<size_t>(i)];
    gtk_popover_popdown(GTK_POPOVER(gui_widgets().finder_popover));
    // Refused rows cannot be clicked, but a direct call can still name one; it gets the reason in
    // the status line and starts no process.
    if (m.verdict != "ok") {
        set_status(m.code + " " + m.name + ": not computed, " + m.verdict.substr(m.verdict.find(':') + 2));
        return;
    }
    ask({m.code}, true);
}

std::string finder_status_text() {
    return gtk_label_get_text(GTK_LABEL(gui_widgets().finder_status));
}
