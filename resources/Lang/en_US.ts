<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>strings</name>
    <message>
        <source>A default language was selected. You can change the language setting any time in the options dialog.</source>
        <comment>IDS_LANGUAGE_MARKER</comment>
        <translation>A default language was selected. You can change the language setting any time in the options dialog.</translation>
    </message>
</context>
</TS>
