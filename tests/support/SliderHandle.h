#pragma once

#include <QPoint>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

// Where a slider's handle stands now, in the slider's own coordinates: where
// a hand presses to drag it.
inline QPoint SliderHandleCentre(const QSlider& Bar)
{
    QStyleOptionSlider option;
    option.initFrom(&Bar);
    option.orientation = Bar.orientation();
    option.minimum = Bar.minimum();
    option.maximum = Bar.maximum();
    option.sliderPosition = Bar.sliderPosition();
    option.sliderValue = Bar.value();
    option.tickPosition = Bar.tickPosition();
    option.tickInterval = Bar.tickInterval();
    option.subControls = QStyle::SC_SliderHandle;
    return Bar.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &Bar).center();
}
