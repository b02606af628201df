// How the view state decides about zoom: what a move keeps, how zoom requests
// are numbered, and which reports count as changes.

#include "library/ViewState.h"

#include <gtest/gtest.h>

TEST(ViewState, OnlyALockedZoomedLoupeKeepsItsZoomOnMove) {
    struct Case {
        bool lock;
        bool zoomed;
        ViewMode mode;
        bool keeps;
    } cases[] = {
        {true, true, ViewMode::loupe, true},    {false, true, ViewMode::loupe, false},
        {true, false, ViewMode::loupe, false},  {true, true, ViewMode::grid, false},
        {true, true, ViewMode::compare, false}, {true, true, ViewMode::map, false},
    };
    for (const Case& c : cases) {
        ViewState view;
        view.setLockZoom(c.lock);
        view.setZoomed(c.zoomed);
        view.setMode(c.mode);
        EXPECT_EQ(view.keepsZoomOnMove(), c.keeps)
            << "lock " << c.lock << " zoomed " << c.zoomed << " mode " << int(c.mode);
    }
}

TEST(ViewState, EveryZoomRequestReplacesTheLastWithTheNextNumber) {
    ViewState view;
    EXPECT_EQ(view.zoomCommand().id, 0);
    const ZoomCommand::Kind kinds[] = {ZoomCommand::Kind::actual, ZoomCommand::Kind::fit, ZoomCommand::Kind::fit,
                                       ZoomCommand::Kind::zoomIn, ZoomCommand::Kind::toggle};
    int id = 0;
    for (ZoomCommand::Kind kind : kinds) {
        const ZoomCommand& sent = view.requestZoom(kind);
        EXPECT_EQ(sent.id, ++id);
        EXPECT_EQ(sent.kind, kind);
        // Nothing of a focus request survives into the next one.
        EXPECT_TRUE(sent.rect.isNull());
        EXPECT_EQ(view.zoomCommand(), sent);
    }
    // Requests keep rising after the mode changes.
    view.setMode(ViewMode::grid);
    view.setMode(ViewMode::loupe);
    EXPECT_EQ(view.requestZoom(ZoomCommand::Kind::fit).id, id + 1);
}

TEST(ViewState, ZoomReportsCountOnlyWhenTheyChangeSomething) {
    ViewState view;
    struct Step {
        bool zoomed;
        int percent;
        bool zoomedChanged;
        bool percentChanged;
    } steps[] = {
        {false, 100, false, false},  // the state before anything was shown
        {true, 100, true, false},   {true, 250, false, true}, {true, 250, false, false}, {false, 100, true, true},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(view.setZoomed(s.zoomed), s.zoomedChanged) << s.zoomed << " " << s.percent;
        EXPECT_EQ(view.setZoomPercent(s.percent), s.percentChanged) << s.zoomed << " " << s.percent;
        EXPECT_EQ(view.zoomed(), s.zoomed);
        EXPECT_EQ(view.zoomPercent(), s.percent);
    }
}
