// The Input Info panel: its failure lines and a real chart's summary.
#include "gui/gui_fixture.h"
#include "support/test_support.h"

using namespace gt;

TEST(InfoPanel, DegreesMinutesSeconds) {
    EXPECT_EQ(deg_to_dms(45.5), "45d 30' 0.0\"");
    EXPECT_EQ(deg_to_dms(-120.25), "-120d 15' 0.0\"");
    EXPECT_EQ(deg_to_dms(-0.5), "-0d 30' 0.0\"");
    EXPECT_EQ(deg_to_dms(10.99), "10d 59' 24.0\"");
}

// Mended: seconds that round to 60.0 were shown as such.
TEST(InfoPanel, SecondsRoundingToSixtyCarry) {
    struct Case {
        double degrees;
        const char* want;
    };
    // Seconds are shown to one decimal, so 59.96 would print as 60.0 and has to carry into the
    // minutes; with 59 minutes before it, the carry goes on into the degrees. 59.94 rounds to 59.9
    // and carries nothing. The last value is 0.0036 seconds, which rounds to zero and loses its
    // minus.
    const Case cases[] = {
        {54 + 17 / 60.0 + 59.96 / 3600, "54d 18' 0.0\""},
        {10 + 5 / 60.0 + 59.99 / 3600, "10d 6' 0.0\""},
        {10 + 59 / 60.0 + 59.97 / 3600, "11d 0' 0.0\""},
        {-(0 + 59 / 60.0 + 59.98 / 3600), "-1d 0' 0.0\""},
        {-(120 + 4 / 60.0 + 59.94 / 3600), "-120d 4' 59.9\""},
        {-0.000001, "0d 0' 0.0\""},
    };
    for (const Case& c : cases) EXPECT_EQ(deg_to_dms(c.degrees), c.want) << c.degrees;
}

TEST_F(Window, InfoPanelFailureLines) {
    vt::TempDir dir;
    activate(w().input_entry);
    EXPECT_EQ(info_text(), "Please enter a filename in the box above");

    gtk_entry_set_text(GTK_ENTRY(w().input_entry), "no_such_chart");
    activate(w().input_entry);
    EXPECT_EQ(info_text(), "no_such_chart is not a recognized input file.\n");

    // A header the test accepts, but no raster or row index behind it.
    const std::string chart = vt::read_file(sample_chart());
    // Byte 0x1a ends the chart's text header. The copy keeps that byte, hence end + 1 below, so
    // the header is complete and the load fails later, on what should follow it.
    const size_t end = chart.find('\x1a');
    ASSERT_NE(end, std::string::npos);
    const std::string broken = dir.file("broken.kap");
    vt::write_file(broken, chart.substr(0, end + 1));
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), broken.c_str());
    activate(w().input_entry);
    EXPECT_EQ(info_text(), broken + " failed to load info.\n");
}

TEST_F(Window, InfoPanelSummarisesARealChart) {
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    activate(w().input_entry);
    const std::string first = info_text();
    // rfind with position 0 can match at the start alone, which makes this a test of the prefix.
    EXPECT_EQ(first.rfind("Header information for " + sample_chart() + "\nChart Name: ", 0), 0u)
        << first;
    for (const char* line : {"North Bound [deg]: 54d 21'", "Rows,Columns: 480,360\n",
                             "Scale: 1/20000\n", "Projection: MERCATOR\n",
                             "Horizontal Datum: WGS84\n", "Approx X pix size[m]: 20.28"}) {
        EXPECT_NE(first.find(line), std::string::npos) << line << " in\n" << first;
    }
    // Enter again, and leaving the entry, rebuild the same text, not a doubled one.
    activate(w().input_entry);
    EXPECT_EQ(info_text(), first);
    gboolean handled = FALSE;
    GdkEvent* ev = gdk_event_new(GDK_FOCUS_CHANGE);
    // The signal's handlers return a gboolean, so the emission needs a place for it after the
    // event; handled itself is not checked.
    g_signal_emit_by_name(w().input_entry, "focus-out-event", ev, &handled);
    gdk_event_free(ev);
    EXPECT_EQ(info_text(), first);
}

TEST_F(Window, TextPairsEndTheirLineOnlyWhenTheValueDoesNot) {
    GtkWidget* view = gtk_text_view_new();
    // The view never enters a container, so the test takes over its floating reference and drops
    // it at the end.
    g_object_ref_sink(view);
    add_text_pair(view, "A: ", "1");
    add_text_pair(view, "B: ", "2\r\n");
    add_text_pair(view, "C: ", "");
    add_text_pair(view, "D: ", nullptr);
    GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buf, &a, &b);
    gchar* t = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
    // A value that already ends its line gets no second newline. An empty or null value adds
    // neither text nor newline, which is why C and D run together.
    EXPECT_STREQ(t, "A: 1\nB: 2\r\nC: D: ");
    g_free(t);
    g_object_unref(view);
}
