# Files of the UI resource table (namespace UIBinaryData), in table order: the UI description and theme,
# the five fonts, 58 PNG and 36 SVG pictures. The design generator (tools/design) writes every one.
set(ZORV_UI_RESOURCE_ORDER
    "figma-elements.json" "theme.json"
    "HelveticaNeueLTCom-Lt.ttf" "HelveticaNeueLTCom-Roman.ttf" "HelveticaNeueLTCom-Bd.ttf" "HelveticaNeueLTCom-It.ttf"
    "HelveticaNeueLTCom-BdIt.ttf"
    "Knob_DrumDetail_Lemon.png" "Knob_DrumDetail_LtBlue.png" "Knob_DrumDetail_Orange.png" "Knob_DrumDetail_Purple.png"
    "Knob_DrumDetail_Red.png" "Knob_Large_Lemon.png" "Knob_Large_Marigold.png" "Knob_Large_Purple.png" "Knob_Large_Red.png"
    "Knob_LtBlue.png" "Knob_Marigold.png" "Knob_Orange.png" "Knob_Purple.png" "Knob_Red.png" "about.png" "about_window.png"
    "background.png" "beatmaker.png" "beatmaker_page.png" "close.png" "crash_tab.png" "done.png" "hat_tab.png" "home.png"
    "home_page.png" "zorv_seq_dice.png" "zorv_seq_stepfill.png" "keyboard_drawer.png" "kick_learn.png" "kick_tab.png"
    "knob_steps.png" "link.png" "lock.png" "midi_drag.png" "midi_mapping.png" "modwheel.png" "perc1_tab.png" "perc2_tab.png"
    "perc3_tab.png" "pitchwheel.png" "play.png" "radio.png" "reset.png" "reverb_menu.png" "ride_tab.png"
    "save_beat_as_dialog.png" "save_kit_as_dialog.png" "save_mapping.png" "save_mapping_as_dialog.png" "snare_tab.png"
    "swing_menu.png" "sync.png" "tom1_tab.png" "tom2_tab.png" "top_bar_knob_bipolar.png" "top_bar_knob_unipolar.png"
    "topbar_knob_bip.png" "topbar_knob_uni.png"
    "bpm_arrow_down.svg" "bpm_arrow_up.svg" "btn_bar1.svg" "btn_bar2.svg" "btn_bar3.svg" "btn_bar4.svg" "btn_bar5.svg"
    "btn_bar6.svg" "btn_bar7.svg" "btn_bar8.svg" "cancel.svg" "close_light.svg" "copy.svg" "drum_details_reset.svg"
    "drum_key.svg" "hambuger.svg" "keyboard_drawer_btn.svg" "learn.svg" "logo.svg" "measure_button.svg" "midi_indicator.svg"
    "my_kestrune.svg" "output.svg" "param_menu.svg" "paste.svg" "play.svg" "reset_all.svg" "save.svg" "sync.svg"
    "topbar.svg" "topbar_knob_bip.svg" "topbar_knob_uni.svg" "triangle_down.svg" "triangle_down_black.svg" "triangle_up.svg"
    "triangle_up_black.svg")
