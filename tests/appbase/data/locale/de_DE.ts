<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>BaseApplication</name>
    <message>
        <source>__LOCALE_CODE__</source>
        <comment>locale selfname</comment>
        <translation>de_DE</translation>
    </message>
    <message>
        <source>__LOCALE_NAME__</source>
        <comment>locale selfname</comment>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>Configuration de_DE</translation>
    </message>
</context>
<context>
    <name>TestSkins</name>
    <message>
        <source>Hello</source>
        <translation>Hallo</translation>
    </message>
</context>
</TS>
