// A diagram window on the offscreen platform with its configuration file in a temporary folder.
#pragma once

#include "diagram/diagram_window.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

class DiagramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        config_ = dir_.filePath(QStringLiteral("zvt14a.cfg")).toStdString();
        diagram_ = std::make_unique<TDiagramm>(config_);
    }

    // Size, ranges and point count as a measurement would set them; true when laid out.
    bool Arrange(int width, int height, int xMin, int xMax, float yMin, float yMax, int n = 1024)
    {
        diagram_->resize(width, height);
        diagram_->ResetRanges();
        float ymax = yMax, ymin = yMin;
        return !diagram_->InitDiagram(QString(), n, ymax, ymin, xMax, xMin);
    }

    void SetOptions(const std::function<void(TDiagramOptions&)>& change)
    {
        TDiagramOptions o = diagram_->Options();
        change(o);
        diagram_->ApplyOptions(o);
    }

    const QImage& Render()
    {
        diagram_->RenderDiagram(diagram_->ScreenBitmap(), false);
        return diagram_->ScreenBitmap().image;
    }

    static ColorRef Pixel(const QImage& image, int x, int y)
    {
        return RefFromColor(QColor(image.pixel(x, y)));
    }

    QTemporaryDir dir_;
    std::string config_;
    std::unique_ptr<TDiagramm> diagram_;
};
