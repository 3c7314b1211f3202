<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="cs">
<context>
    <name>TMainForm</name>
    <message>
        <source>Volnoběh</source>
        <translation>Freewheel</translation>
    </message>
    <message>
        <source>Poloviční krok</source>
        <translation>Half step</translation>
    </message>
    <message>
        <source>Řízení výstupních linek</source>
        <translation>Output lines control</translation>
    </message>
    <message>
        <source>Rychlost otáčení:</source>
        <translation>Speed:</translation>
    </message>
    <message>
        <source>kroků/min</source>
        <translation>steps/min</translation>
    </message>
    <message>
        <source>ot/sec</source>
        <translation>rev/s</translation>
    </message>
    <message>
        <source>ot/min</source>
        <translation>rev/min</translation>
    </message>
    <message>
        <source>x 8 us</source>
        <translation>x 8 us</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Doleva</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Doprava</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>Motor 1</source>
        <translation>Motor 1</translation>
    </message>
    <message>
        <source>Perioda kroků: </source>
        <translation>Step period: </translation>
    </message>
    <message>
        <source>Motor 2</source>
        <translation>Motor 2</translation>
    </message>
    <message>
        <source>Perioda kroku:</source>
        <translation>Step period:</translation>
    </message>
    <message>
        <source>Podvozek</source>
        <translation>Chassis</translation>
    </message>
    <message>
        <source>Dopředná rychlost:</source>
        <translation>Forward speed:</translation>
    </message>
    <message>
        <source>Min</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>Úhlová rychlost:</source>
        <translation>Angular speed:</translation>
    </message>
    <message>
        <source>Úhel:</source>
        <translation>Angle:</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Souřadnice:</source>
        <translation>Position:</translation>
    </message>
    <message>
        <source>Zastavit</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Průměr kol:</source>
        <translation>Wheel diam.:</translation>
    </message>
    <message>
        <source>m</source>
        <translation>m</translation>
    </message>
    <message>
        <source>Vzdálenost kol:</source>
        <translation>Wheel track:</translation>
    </message>
    <message>
        <source>Nastavení sériového portu</source>
        <translation>Serial port settings</translation>
    </message>
    <message>
        <source>COM port</source>
        <translation>COM port</translation>
    </message>
    <message>
        <source>Přenosová rychlost</source>
        <translation>Line rate</translation>
    </message>
    <message>
        <source>Bd</source>
        <translation>Bd</translation>
    </message>
    <message>
        <source>Stav:</source>
        <translation>State:</translation>
    </message>
    <message>
        <source>200 kroků na otáčku</source>
        <translation>200 steps per turn</translation>
    </message>
    <message>
        <source>Joystick</source>
        <translation>Joystick</translation>
    </message>
    <message>
        <source>Aktivní</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>Kalibrovat</source>
        <translation>Calibrate</translation>
    </message>
    <message>
        <source>Ovládání podvozku aktivní</source>
        <translation>Steers the chassis</translation>
    </message>
    <message>
        <source> otáček/sekundu</source>
        <translation> revolutions/second</translation>
    </message>
    <message>
        <source> kroků/sekundu</source>
        <translation> steps/second</translation>
    </message>
    <message>
        <source> otáček/minutu</source>
        <translation> revolutions/minute</translation>
    </message>
    <message>
        <source>Otevřen</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Zavřen</source>
        <translation>Closed</translation>
    </message>
    <message>
        <source>Zablokován</source>
        <translation>Stalled</translation>
    </message>
    <message>
        <source>Rozjet</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Joystick nenalezen!</source>
        <translation>Joystick not found!</translation>
    </message>
    <message>
        <source>Nechte joystick %1 v střední poloze! Pak stiskněte tlačítko Ok.</source>
        <translation>Leave joystick %1 in its centre position! Then press the Ok button.</translation>
    </message>
    <message>
        <source>Nyní pohněte joytickem do maxima v každém směru. Pak stiskněte Ok.</source>
        <translation>Now move the joystick as far as it goes in every direction. Then press Ok.</translation>
    </message>
    <message>
        <source>Joystick nelze kalibrovat, protože není aktivní.</source>
        <translation>The joystick cannot be calibrated, as it is not active.</translation>
    </message>
    <message>
        <source>Rychlost %1 nelze použít: při tomto průměru a vzdálenosti kol smí mít nejvýše velikost %2, jinak by kolo potřebovalo kratší periodu kroku, než jakou lze řadiči poslat (nejvýše %3 otáček/s).</source>
        <translation>A speed of %1 cannot be used: with this wheel diameter and track it may be at most %2 in size, or a wheel would need a shorter step period than the board can be sent (at most %3 revolutions/s).</translation>
    </message>
    <message>
        <source>Hodnotu %1 = %2 z nastavení nelze použít: při krajních rychlostech posuvníků by kolo potřebovalo kratší periodu kroku, než jakou lze řadiči poslat (nejvýše %3 otáček/s); platí výchozí hodnota %4.</source>
        <translation>The setting %1 = %2 cannot be used: with the sliders' fastest speeds a wheel would need a shorter step period than the board can be sent (at most %3 revolutions/s); the default %4 is in force.</translation>
    </message>
    <message>
        <source>Joystickem nebylo pohnuto do maxima v obou osách, proto zůstává předchozí kalibrace. Zachycený rozsah: X od %1 do %2, Y od %3 do %4.</source>
        <translation>The joystick was not moved to its extremes on both axes, so the previous calibration stays. Range taken: X from %1 to %2, Y from %3 to %4.</translation>
    </message>
    <message>
        <source>Průměr kol %1 m nelze použít: při krajních rychlostech posuvníků musí být alespoň %2 m (nebo 0), jinak by kolo potřebovalo kratší periodu kroku, než jakou lze řadiči poslat (nejvýše %3 otáček/s).</source>
        <translation>A wheel diameter of %1 m cannot be used: with the sliders' fastest speeds it must be at least %2 m (or 0), or a wheel would need a shorter step period than the board can be sent (at most %3 revolutions/s).</translation>
    </message>
    <message>
        <source>Vzdálenost kol %1 m nelze použít: při krajních rychlostech posuvníků smí být nejvýše %2 m, jinak by kolo potřebovalo kratší periodu kroku, než jakou lze řadiči poslat (nejvýše %3 otáček/s).</source>
        <translation>A wheel track of %1 m cannot be used: with the sliders' fastest speeds it may be at most %2 m, or a wheel would need a shorter step period than the board can be sent (at most %3 revolutions/s).</translation>
    </message>
    <message>
        <source>Joystick nebyl v klidu ve střední poloze, proto zůstává předchozí kalibrace. Aby joystick v klidu nic neřídil (mrtvá zóna ±%1 %), musí střed ležet mezi %2 % a %3 % rozsahu v každé ose; zachycen byl na %4 % (X) a %5 % (Y).</source>
        <translation>The joystick was not at rest in its centre position, so the previous calibration stays. For the joystick at rest to steer nothing (dead zone ±%1 %), the centre must lie between %2 % and %3 % of the range on each axis; it was taken at %4 % (X) and %5 % (Y).</translation>
    </message>
</context>
<context>
    <name>TPositionDisplay</name>
    <message>
        <source>Poloha robotu</source>
        <translation>Robot position</translation>
    </message>
</context>
</TS>
